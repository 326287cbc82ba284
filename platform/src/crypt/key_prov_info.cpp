/*
 * Translates key provider info between pointers and offsets. Serializing reserves the fixed part,
 * appends the variable data behind it and fills in the offsets once they are known. Expanding goes
 * over the input twice: the first pass checks each offset and adds up the size, the second copies
 * without further checks. Both passes must therefore agree on what they count. Numbers go through
 * the byte helpers, so neither alignment nor the machine's byte order matters.
 */
#include "crypt/key_prov_info.h"

#include <cstring>

namespace vaultix::crypt {

namespace {

constexpr size_t kHeaderSize = 7 * 4;
constexpr size_t kParamSize = 4 * 4;

void putDword(Bytes& out, size_t at, DWORD value) {
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD getDword(const Bytes& in, size_t at) {
    DWORD value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<DWORD>(in[at + i]) << (8 * i);
    return value;
}

size_t textUnits(const WCHAR* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Appends a UTF-16LE text with its terminator; returns its offset (0 for an absent text).
DWORD appendText(Bytes& out, const WCHAR* text) {
    // Offset 0 can stand for an absent text because the header occupies the start of the buffer.
    // An empty text still gets a real offset and a lone terminator.
    if (text == nullptr) return 0;
    const size_t at = out.size();
    const size_t units = textUnits(text) + 1;
    for (size_t i = 0; i < units; ++i) {
        // Keeps 16 bits whatever the width of WCHAR, so the persisted bytes are the same on every
        // build.
        const auto unit = static_cast<uint16_t>(text[i]);
        out.push_back(static_cast<BYTE>(unit));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
    return static_cast<DWORD>(at);
}

// A persisted text at `offset`: its length in code units without the terminator.
std::optional<size_t> persistedTextUnits(const Bytes& in, DWORD offset) {
    // Steps by whole code units from the offset, so two zero bytes that straddle two units do not
    // end the text. An offset beyond the end skips the loop and yields nullopt.
    for (size_t at = offset; at + 1 < in.size(); at += 2) {
        if (in[at] == 0 && in[at + 1] == 0) return (at - offset) / 2;
    }
    return std::nullopt;
}

size_t alignUp(size_t n, size_t to) {
    // With n = 41 and to = 8 this gives 48 / 8 * 8 = 48; a multiple of `to` stays as it is.
    return (n + to - 1) / to * to;
}

}  // namespace

Bytes serializeKeyProvInfo(const CRYPT_KEY_PROV_INFO& info) {
    // A null array counts as no parameters, whatever cProvParam says.
    const DWORD params = info.rgProvParam != nullptr ? info.cProvParam : 0;
    // The zeroed header and parameter entries come first, so the first text lands right behind
    // them: at 28 without parameters, at 44 with one.
    Bytes out(kHeaderSize + params * kParamSize, 0);
    const DWORD container = appendText(out, info.pwszContainerName);
    const DWORD provider = appendText(out, info.pwszProvName);
    putDword(out, 0, container);
    putDword(out, 4, provider);
    putDword(out, 8, info.dwProvType);
    putDword(out, 12, info.dwFlags);
    putDword(out, 16, params);
    putDword(out, 20, params != 0 ? static_cast<DWORD>(kHeaderSize) : 0);
    putDword(out, 24, info.dwKeySpec);
    for (DWORD i = 0; i < params; ++i) {
        const CRYPT_KEY_PROV_PARAM& param = info.rgProvParam[i];
        const size_t entry = kHeaderSize + i * kParamSize;
        // Taken before the insert, as the data will start at the present end. The entry is
        // addressed by index because the insert may move the buffer.
        const size_t data = out.size();
        if (param.pbData != nullptr)
            out.insert(out.end(), param.pbData, param.pbData + param.cbData);
        putDword(out, entry, param.dwParam);
        putDword(out, entry + 4, param.pbData != nullptr ? static_cast<DWORD>(data) : 0);
        putDword(out, entry + 8, param.pbData != nullptr ? param.cbData : 0);
        putDword(out, entry + 12, param.dwFlags);
    }
    return out;
}

std::optional<Bytes> expandKeyProvInfo(const Bytes& in, BYTE* placedAt) {
    if (in.size() < kHeaderSize) return std::nullopt;
    const DWORD offsets[2] = {getDword(in, 0), getDword(in, 4)};
    const DWORD params = getDword(in, 16);
    const DWORD paramsAt = getDword(in, 20);
    // Dividing the remaining bytes avoids an overflow in params * kParamSize. With 60 bytes and
    // the array at 28, 32 / 16 = 2 entries fit, so a count of 3 is refused.
    if (params != 0 && (paramsAt > in.size() || (in.size() - paramsAt) / kParamSize < params))
        return std::nullopt;

    // Caller's layout: the struct, the parameter array, the two texts, the parameters' data.
    size_t textUnitsOf[2] = {0, 0};
    size_t size = sizeof(CRYPT_KEY_PROV_INFO) + params * sizeof(CRYPT_KEY_PROV_PARAM);
    for (int i = 0; i < 2; ++i) {
        if (offsets[i] == 0) continue;
        const auto units = persistedTextUnits(in, offsets[i]);
        if (!units) return std::nullopt;
        textUnitsOf[i] = *units;
        // Counts sizeof(WCHAR) per unit, not the two persisted bytes, since the caller's text uses
        // the build's own WCHAR.
        size += (*units + 1) * sizeof(WCHAR);
    }
    for (DWORD p = 0; p < params; ++p) {
        const size_t entry = paramsAt + p * kParamSize;
        const DWORD dataAt = getDword(in, entry + 4);
        const DWORD dataSize = getDword(in, entry + 8);
        // Subtracting only after the first test keeps the unsigned difference from wrapping, and
        // the sum dataAt + dataSize is never formed.
        if (dataAt > in.size() || in.size() - dataAt < dataSize) return std::nullopt;
        size += dataSize;
    }
    size = alignUp(size, alignof(CRYPT_KEY_PROV_INFO));

    Bytes out(size, 0);
    BYTE* base = out.data();
    // Pointers are those the bytes will have once copied to placedAt.
    const auto placed = [placedAt](size_t offset) {
        // Integer arithmetic, because placedAt may be null when only the size is wanted and
        // pointer arithmetic on null is undefined.
        return reinterpret_cast<BYTE*>(reinterpret_cast<uintptr_t>(placedAt) + offset);
    };
    CRYPT_KEY_PROV_INFO info{};
    const size_t paramArrayAt = sizeof(CRYPT_KEY_PROV_INFO);
    // Texts directly follow the two structure parts, which keeps them aligned for WCHAR when
    // placedAt is aligned for the struct. Parameter data is plain bytes and can go last at any
    // address.
    size_t next = paramArrayAt + params * sizeof(CRYPT_KEY_PROV_PARAM);
    LPWSTR texts[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (offsets[i] == 0) continue;
        texts[i] = reinterpret_cast<LPWSTR>(placed(next));
        // Runs up to and including textUnitsOf[i], so the terminator is copied too; the first pass
        // proved that it lies inside the input.
        for (size_t u = 0; u <= textUnitsOf[i]; ++u) {
            const size_t at = offsets[i] + 2 * u;
            const auto unit = static_cast<WCHAR>(in[at] | (in[at + 1] << 8));
            // Written through base, while the pointers handed out refer to placedAt; the two are
            // different buffers.
            std::memcpy(base + next + u * sizeof(WCHAR), &unit, sizeof unit);
        }
        next += (textUnitsOf[i] + 1) * sizeof(WCHAR);
    }
    for (DWORD p = 0; p < params; ++p) {
        const size_t entry = paramsAt + p * kParamSize;
        const DWORD dataAt = getDword(in, entry + 4);
        const DWORD dataSize = getDword(in, entry + 8);
        CRYPT_KEY_PROV_PARAM param{};
        param.dwParam = getDword(in, entry);
        param.cbData = dataSize;
        param.dwFlags = getDword(in, entry + 12);
        param.pbData = placed(next);
        if (dataSize != 0) std::memcpy(base + next, in.data() + dataAt, dataSize);
        next += dataSize;
        // The entry is built in a local and copied as bytes, since the byte buffer holds no
        // CRYPT_KEY_PROV_PARAM objects to assign to.
        std::memcpy(base + paramArrayAt + p * sizeof param, &param, sizeof param);
    }
    info.pwszContainerName = texts[0];
    info.pwszProvName = texts[1];
    info.dwProvType = getDword(in, 8);
    info.dwFlags = getDword(in, 12);
    info.cProvParam = params;
    info.rgProvParam =
        params != 0 ? reinterpret_cast<PCRYPT_KEY_PROV_PARAM>(placed(paramArrayAt)) : nullptr;
    info.dwKeySpec = getDword(in, 24);
    std::memcpy(base, &info, sizeof info);
    return out;
}

}  // namespace vaultix::crypt
