// Draws the program's logo, logoTavro.png: a smart card with its contact chip on a blue disc.
// Run once when the logo changes; the PNG is kept in resources/ and compiled into the program.
// usage: draw_logo OUT.png
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <cstdio>

namespace {

constexpr int kSize = 64;

void drawDisc(QPainter& p) {
    QLinearGradient sky(0, 0, 0, kSize);
    sky.setColorAt(0, QColor(0x2f, 0x6f, 0xc0));
    sky.setColorAt(1, QColor(0x12, 0x35, 0x6e));
    p.setPen(QPen(QColor(0x0b, 0x24, 0x4c), 2));
    p.setBrush(sky);
    p.drawEllipse(QRectF(2, 2, kSize - 4, kSize - 4));
}

void drawCard(QPainter& p) {
    p.save();
    p.translate(kSize / 2.0, kSize / 2.0);
    p.rotate(-12);
    const QRectF card(-22, -14, 44, 28);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(QColor(0xf4, 0xf4, 0xf0));
    p.drawRoundedRect(card, 4, 4);
    // The contact chip: gold, with the usual six contact fields.
    const QRectF chip(-16, -7, 12, 10);
    p.setBrush(QColor(0xd8, 0xb0, 0x3c));
    p.setPen(QPen(QColor(0x8a, 0x68, 0x10), 0.8));
    p.drawRoundedRect(chip, 1.5, 1.5);
    p.drawLine(QPointF(chip.center().x(), chip.top()), QPointF(chip.center().x(), chip.bottom()));
    p.drawLine(QPointF(chip.left(), chip.top() + 3.3), QPointF(chip.right(), chip.top() + 3.3));
    p.drawLine(QPointF(chip.left(), chip.top() + 6.7), QPointF(chip.right(), chip.top() + 6.7));
    // A stripe of "text" lines beside the chip.
    p.setPen(QPen(QColor(0x2f, 0x6f, 0xc0), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, -4), QPointF(16, -4));
    p.drawLine(QPointF(2, 1), QPointF(12, 1));
    p.drawLine(QPointF(-16, 8), QPointF(16, 8));
    p.restore();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_logo OUT.png\n");
        return 2;
    }
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawDisc(p);
    drawCard(p);
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
