// The card load: chip serial and PKCS#15 structures into the state record. All its lines,
// failures included, are trace lines.
#include <stdlib.h>
#include <string.h>

#include "cardos.h"
#include "key_usage.h"
#include "md_card_data.h"
#include "md_context.h"
#include "md_log.h"
#include "md_memory.h"
#include "pkcs15.h"

namespace {

const char* const kTag = "AddCardContext";
constexpr DWORD kDirectoryCapacity = 10000;
constexpr DWORD kCertHeaderLength = 4;  // 30 82 hi lo
constexpr DWORD kUidLength = 6;
// Read with an empty leading path, because it is the starting point from which the application
// path is learned.
const BYTE kEfDir[] = {0x2F, 0x00};
// This name and kOdf are relative: Run puts the application path from the decoded dirinfo in front
// of them.
const BYTE kTokenInfo[] = {0x50, 0x32};
const BYTE kOdf[] = {0x50, 0x31};
const BYTE kCardApps[MD_CARDAPPS_SIZE] = {'m', 's', 'c', 'p', 0, 0, 0, 0};
// PinFlags unblockingPin (bit 6) and soPin (bit 7): PINs that are not the user's.
constexpr DWORD kNotUserPinFlags = 0x40 | 0x80;

// The decoded structures of one load, cleared in a fixed order whatever the outcome.
struct Decoded {
    P15_DIRINFO dirinfo;
    P15_TOKENINFO tokeninfo;
    P15_ODF odf;
    P15_AUTH_OBJECT aodf;
    P15_PRKEY_OBJECT prkdf;
    P15_CERT_OBJECT cdf;
    // Zeroing lets the destructor clear all six structures even when the load stopped before some
    // of them were decoded.
    Decoded() { memset(this, 0, sizeof *this); }
    ~Decoded() {
        LogMessage(MD_LOG_TRACE, kTag, "pkcs15_clear_dirinfo");
        pkcs15_clear_dirinfo(&dirinfo);
        LogMessage(MD_LOG_TRACE, kTag, "pkcs15_clear_tokeninfo");
        pkcs15_clear_tokeninfo(&tokeninfo);
        LogMessage(MD_LOG_TRACE, kTag, "pkcs15_clear_odf");
        pkcs15_clear_odf(&odf);
        LogMessage(MD_LOG_TRACE, kTag, "pkcs15_clear_aodf");
        pkcs15_clear_aodf(&aodf);
        LogMessage(MD_LOG_TRACE, kTag, "pkcs15_clear_prkdf");
        pkcs15_clear_prkdf(&prkdf);
        LogMessage(MD_LOG_TRACE, kTag, "pkcs15_clear_cdf");
        pkcs15_clear_cdf(&cdf);
        // This is the exit line that belongs to the LogEnter in AddCardContext. It comes from the
        // destructor so that it follows the clearing lines on success and failure alike.
        LogMessage(MD_LOG_TRACE, kTag, "Exit API...");
    }
};

// The 10000-byte buffer the directory files are read into, one after the other.
struct DirectoryBuffer {
    // May be null; Run checks it before the first read, and free accepts null.
    BYTE* pb = (BYTE*)malloc(kDirectoryCapacity);
    // Number of valid bytes from the last read, not the capacity; the decoders get it as their
    // limit.
    DWORD cb = 0;
    ~DirectoryBuffer() { free(pb); }
};

// One load of one card. Run calls the steps in order, and they write straight into the state
// record, so whatever a step stored before a failure stays there. The certificate and key counts
// are set only once their whole directory has been walked.
class CardLoad {
  public:
    explicit CardLoad(PCARD_DATA pCardData)
        : m_pCardData(pCardData), m_pMd(MdCardData(pCardData)), m_hScard(pCardData->hScard) {}

    DWORD Run();

  private:
    DWORD ReadDirectory(const P15_BYTES& path, const BYTE* pbFile, DWORD cbFile,
                        const char* pszName);
    DWORD ReadChipSerial();
    DWORD LoadPin();
    DWORD AddUserPin();
    DWORD LoadCertificates();
    DWORD AddUserCertificate(int iCount);
    DWORD AddRootCertificate(int iCount);
    DWORD LoadPrivateKeys();
    // Writes the error line (a format with one int, or a plain message) and returns the code.
    static DWORD Fail(DWORD dwCode, const char* pszFormat, int iValue);
    static DWORD Fail(DWORD dwCode, const char* pszMessage);
    // The copy is made through the host and belongs to the record, so it outlives the decoded
    // entry it came from. A null result is a failure only when bytes.cb is not 0, which the
    // callers have to check.
    PBYTE Copy(const P15_BYTES& bytes) { return HostCopy(m_pCardData, bytes.pb, bytes.cb); }

    PCARD_DATA m_pCardData;
    PMD_CARD_DATA m_pMd;
    SCARDHANDLE m_hScard;
    Decoded m_p15;
    DirectoryBuffer m_buffer;
};

DWORD CardLoad::Fail(DWORD dwCode, const char* pszFormat, int iValue) {
    LogMessage(MD_LOG_TRACE, kTag, pszFormat, iValue);
    return dwCode;
}

// The text goes through "%s", so a percent sign in it is not taken as a format.
DWORD CardLoad::Fail(DWORD dwCode, const char* pszMessage) {
    LogMessage(MD_LOG_TRACE, kTag, "%s", pszMessage);
    return dwCode;
}

// Reads pathPart followed by pbFile into the directory buffer.
DWORD CardLoad::ReadDirectory(const P15_BYTES& pathPart, const BYTE* pbFile, DWORD cbFile,
                              const char* pszName) {
    // The field still holds the length of the previous file, so the capacity has to be restored
    // before each read; otherwise a short file would limit the next one.
    m_buffer.cb = kDirectoryCapacity;
    DWORD dwResult = CardOSReadFile(m_hScard, pathPart.cb, pathPart.pb, cbFile, pbFile,
                                    &m_buffer.cb, m_buffer.pb);
    if (dwResult != 0) {
        LogMessage(MD_LOG_TRACE, kTag, "CardOSReadFile (%s) NOK [%d]", pszName, (int)dwResult);
        // With a length of 0, bytes left from an earlier or partial read cannot be decoded as this
        // file.
        m_buffer.cb = 0;
    }
    return dwResult;
}

// Reads into a local buffer first, so a failed command leaves the 0xFF fill of abCardId untouched.
// Any bytes of abCardId beyond the six also keep that fill.
DWORD CardLoad::ReadChipSerial() {
    BYTE abUid[kUidLength];
    DWORD dwResult = CardOSGetGetCardUID(m_hScard, abUid, sizeof abUid);
    if (dwResult != 0) return Fail(dwResult, "Could not get card uid [%d]", (int)dwResult);
    memcpy(m_pMd->abCardId, abUid, sizeof abUid);
    memcpy(m_pMd->abCardApps, kCardApps, sizeof kCardApps);
    return 0;
}

// The user PIN is the first authentication object that is neither an unblocking nor an SO PIN:
// the user's PIN sent to an unblocking code would spend that code's tries. A card with none
// loads without a user PIN, and PIN verification is then refused without a card command.
DWORD CardLoad::LoadPin() {
    const P15_BYTES& path = m_p15.odf.path[P15_ODF_AUTH_OBJECTS];
    DWORD dwResult = ReadDirectory(P15_BYTES{nullptr, 0}, path.pb, path.cb, "P15_FILE_AODF");
    if (dwResult != 0) return dwResult;
    for (int n = 1;; ++n) {
        const int rc = pkcs15_decode_aodf_entry(m_buffer.pb, m_buffer.cb, n, &m_p15.aodf);
        // Entries count from 1. Not finding entry 2 or later is the normal end of the list, but
        // not finding entry 1 means an empty AODF and fails the load through the next line.
        if (rc == DER_E_NOT_FOUND && n > 1) break;
        if (rc != 0) return Fail((DWORD)rc, "Could not decode aodf [%d]", rc);
        // The mask is 0xC0: flags 0x0031 give 0 and the entry is taken, flags 0x0071 give 0x40 and
        // it is skipped. The search stops at the first match, so later PINs are not stored.
        if ((m_p15.aodf.pinFlags & kNotUserPinFlags) == 0) return AddUserPin();
        LogMessage(MD_LOG_TRACE, kTag, "PIN [%d][REFERENCE: 0x%02x][FLAGS: 0x%04X] not a user PIN",
                   n, m_p15.aodf.pinReference, (unsigned)m_p15.aodf.pinFlags);
        // Releases the skipped entry before the next decode writes into the same structure. The
        // accepted entry is left for the destructor.
        pkcs15_clear_aodf(&m_p15.aodf);
    }
    LogMessage(MD_LOG_TRACE, kTag, "No user PIN: the AODF lists only unblocking or SO PINs");
    m_pMd->bNoUserPin = 1;
    m_pMd->iPinCount = 0;
    return 0;
}

// Fills slot 0 from the entry LoadPin left in m_p15.aodf. An empty path is valid and gives cbPath
// 0; the count becomes 1 only after the path has been copied.
DWORD CardLoad::AddUserPin() {
    const P15_AUTH_OBJECT& auth = m_p15.aodf;
    MD_PIN& pin = m_pMd->aPins[0];
    pin.dwPinId = MD_USER_PIN_ID;
    pin.dwPinFlags = auth.pinFlags;
    pin.dwPinMaxLength = auth.maxLength;
    pin.bPinRef = auth.pinReference;
    pin.bPadChar = auth.padChar;
    pin.pbPath = Copy(auth.path);
    if (auth.path.cb != 0 && pin.pbPath == nullptr)
        return Fail(ERROR_INSUFFICIENT_BUFFER, "Error allocating memory for pin path [%d]",
                    (int)auth.path.cb);
    pin.cbPath = auth.path.cb;
    m_pMd->iPinCount = 1;
    return 0;
}

// Copies the ID and path, reads four header bytes to learn the size, then allocates that size and
// reads the whole certificate. iCount is the zero-based slot; the caller advances it only on
// success.
DWORD CardLoad::AddUserCertificate(int iCount) {
    const P15_CERT_OBJECT& entry = m_p15.cdf;
    MD_CERT& cert = m_pMd->aCerts[iCount];
    cert.pbId = Copy(entry.iD);
    cert.cbId = cert.pbId != nullptr ? entry.iD.cb : 0;
    cert.pbPath = Copy(entry.path);
    cert.cbPath = cert.pbPath != nullptr ? entry.path.cb : 0;
    // A failed copy shows as a length mismatch: an ID of 1 byte with a null copy gives 0 against
    // 1. An empty field gives 0 against 0 and passes.
    if (cert.cbId != entry.iD.cb || cert.cbPath != entry.path.cb)
        return Fail(ERROR_INSUFFICIENT_BUFFER, "Error allocating memory for certificate [%d]",
                    iCount);

    BYTE abHeader[kCertHeaderLength];
    // The capacity also limits how much is read, so only the header is fetched here.
    DWORD cbRead = sizeof abHeader;
    DWORD dwResult =
        CardOSReadFile(m_hScard, 0, nullptr, cert.cbPath, cert.pbPath, &cbRead, abHeader);
    // CardOSReadFile reports a short file as success, so the length must be compared as well;
    // otherwise uninitialised header bytes would be used.
    if (dwResult == 0 && cbRead != sizeof abHeader) dwResult = SCARD_E_UNEXPECTED;
    if (dwResult != 0) return Fail(dwResult, "CardOSReadFile CERT Length NOK [%d]", (int)dwResult);

    // The length field counts only the content, so the header is added: 30 82 03 1F gives 0x031F =
    // 799, plus 4 = 803 bytes. The largest result is 65539, which fits a LONG.
    LONG cbCert = (LONG)(((DWORD)abHeader[2] << 8 | abHeader[3]) + kCertHeaderLength);
    // Only the form with two length bytes is accepted, because the sum above reads exactly bytes 2
    // and 3.
    if (abHeader[0] != 0x30 || abHeader[1] != 0x82)
        return Fail(ERROR_INSUFFICIENT_BUFFER, "Invalid Cert Length [%d]", (int)cbCert);
    cert.pbCert = (PBYTE)m_pCardData->pfnCspAlloc((SIZE_T)cbCert);
    if (cert.pbCert == nullptr)
        return Fail(ERROR_INSUFFICIENT_BUFFER, "Error allocating memory for certificate");
    // Set only after the allocation succeeded, so the length never goes with a null pointer.
    cert.cbCert = cbCert;

    // The second read starts again at offset 0 and includes the header. The capacity stops it at
    // the encoded end, so padding after the certificate in the file is not read.
    cbRead = (DWORD)cbCert;
    dwResult = CardOSReadFile(m_hScard, 0, nullptr, cert.cbPath, cert.pbPath, &cbRead, cert.pbCert);
    if (dwResult == 0 && cbRead != (DWORD)cbCert) dwResult = SCARD_E_UNEXPECTED;
    if (dwResult != 0) return Fail(dwResult, "CardOSReadFile CERT NOK [%d]", (int)dwResult);

    LogMessage(MD_LOG_TRACE, kTag, "Cert [%d][ID: 0x%02x][AUTH: 0x%02x][L: 0x%04X][L: 0x%04X]",
               iCount + 1, cert.cbId != 0 ? cert.pbId[0] : 0, entry.authority, (unsigned)cbCert,
               (unsigned)cbRead);
    return 0;
}

// Stores only the path of a CA certificate; its content is not read from the card here, which is
// why the last length in the log line is 0.
DWORD CardLoad::AddRootCertificate(int iCount) {
    const P15_CERT_OBJECT& entry = m_p15.cdf;
    MD_ROOT_CERT& root = m_pMd->aRoots[iCount];
    root.pbPath = Copy(entry.path);
    if (entry.path.cb != 0 && root.pbPath == nullptr)
        return Fail(ERROR_INSUFFICIENT_BUFFER, "Error allocating memory for root certificate");
    root.cbPath = entry.path.cb;
    LogMessage(MD_LOG_TRACE, kTag, "CACert [%d][ID: 0x%02x][AUTH: 0x%02x][L: 0x%04X][L: 0x%04X]",
               iCount + 1, entry.iD.cb != 0 ? entry.iD.pb[0] : 0, entry.authority,
               (unsigned)root.cbPath, 0u);
    return 0;
}

// Splits the CDF into two tables, each with its own index. Any nonzero decoder result ends the
// walk, so an empty directory yields zero certificates and success.
DWORD CardLoad::LoadCertificates() {
    DWORD dwResult = ReadDirectory(P15_BYTES{nullptr, 0}, m_p15.odf.path[P15_ODF_CERTIFICATES].pb,
                                   m_p15.odf.path[P15_ODF_CERTIFICATES].cb, "P15_FILE_CDF");
    if (dwResult != 0) return dwResult;
    int iCerts = 0, iRoots = 0;
    for (int n = 1; pkcs15_decode_cdf_entry(m_buffer.pb, m_buffer.cb, n, &m_p15.cdf) == 0; ++n) {
        // Entries past a full table are skipped, so that the card stays usable: a ninth CA
        // certificate, as an import may add, must not lock the user out.
        if (m_p15.cdf.authority && iRoots >= MD_MAX_ROOTS) {
            LogMessage(MD_LOG_TRACE, kTag, "Too many CA certificates, entry [%d] ignored", n);
        } else if (m_p15.cdf.authority) {
            dwResult = AddRootCertificate(iRoots);
            if (dwResult == 0) ++iRoots;
        } else if (iCerts >= MD_MAX_CERTS) {
            LogMessage(MD_LOG_TRACE, kTag, "Too many certificates, entry [%d] ignored", n);
        } else {
            dwResult = AddUserCertificate(iCerts);
            if (dwResult == 0) ++iCerts;
        }
        // Cleared before the result is checked, so stored, skipped and failed entries are all
        // released in one place.
        pkcs15_clear_cdf(&m_p15.cdf);
        if (dwResult != 0) return dwResult;
    }
    m_pMd->iCertCount = iCerts;
    m_pMd->iRootCount = iRoots;
    return 0;
}

// Stores the RSA keys in directory order without gaps: if entry 2 is not native, entry 3 takes
// slot 1. Code that uses a key index therefore means the slot, not the directory position.
DWORD CardLoad::LoadPrivateKeys() {
    const P15_BYTES& path = m_p15.odf.path[P15_ODF_PRIVATE_KEYS];
    DWORD dwResult = ReadDirectory(P15_BYTES{nullptr, 0}, path.pb, path.cb, "P15_FILE_PRKDF");
    if (dwResult != 0) return dwResult;
    int iKeys = 0;
    for (int n = 1; pkcs15_decode_prkdf_entry(m_buffer.pb, m_buffer.cb, n, &m_p15.prkdf) == 0;
         ++n) {
        const P15_PRKEY_OBJECT& entry = m_p15.prkdf;
        if (!entry.native) {
            // Not an RSA key (decoded as an empty structure): nothing to serve, not stored.
        } else if (iKeys >= MD_MAX_PRKEYS) {
            LogMessage(MD_LOG_TRACE, kTag, "Too many private keys, entry [%d] ignored", n);
        } else {
            MD_PRKEY& key = m_pMd->aPrKeys[iKeys];
            memset(&key, 0, sizeof key);
            key.pbId = Copy(entry.iD);
            key.cbId = key.pbId != nullptr ? entry.iD.cb : 0;
            key.pbPath = Copy(entry.path);
            key.cbPath = key.pbPath != nullptr ? entry.path.cb : 0;
            key.dwUsage = entry.usage;
            key.bKeyRef = entry.keyReference;
            key.dwModulusBits = entry.modulusLength;
            // Counted before the copy check, so the log line below shows the slot as a number from
            // 1.
            ++iKeys;
            if (key.cbId != entry.iD.cb || key.cbPath != entry.path.cb) {
                pkcs15_clear_prkdf(&m_p15.prkdf);
                return Fail(ERROR_INSUFFICIENT_BUFFER, "Error allocating memory for key [%d]", n);
            }
            LogMessage(MD_LOG_TRACE, kTag,
                       "PRK [%d][ID: 0x%02x][REFERENCE: 0x%02x][KEYUSAGE: 0x%02x]", iKeys,
                       key.cbId != 0 ? key.pbId[0] : 0, key.bKeyRef, (unsigned)key.dwUsage);
        }
        pkcs15_clear_prkdf(&m_p15.prkdf);
    }
    m_pMd->iPrKeyCount = iKeys;
    return 0;
}

// The order follows the paths: dirinfo gives the application path, the ODF below it gives the
// paths of the PIN, certificate and key directories. All files share one buffer, so each must be
// decoded before the next is read.
DWORD CardLoad::Run() {
    if (m_buffer.pb == nullptr) return Fail(SCARD_E_NO_MEMORY, "Can't allocate read buffer");

    DWORD dwResult = ReadChipSerial();
    if (dwResult != 0) return dwResult;

    const P15_BYTES none = {nullptr, 0};
    if ((dwResult = ReadDirectory(none, kEfDir, sizeof kEfDir, "P15_FILE_DIRINFO")) != 0)
        return dwResult;
    int rc = pkcs15_decode_dirinfo(m_buffer.pb, m_buffer.cb, &m_p15.dirinfo);
    if (rc != 0) return Fail((DWORD)rc, "Could not decode dirinfo [%d]", rc);

    // Used for two reads, the second after the buffer has been overwritten, so the decoded path
    // must not point into the buffer.
    const P15_BYTES& app = m_p15.dirinfo.path;
    if ((dwResult = ReadDirectory(app, kTokenInfo, sizeof kTokenInfo, "P15_FILE_TOKENINFO")) != 0)
        return dwResult;
    rc = pkcs15_decode_tokeninfo(m_buffer.pb, m_buffer.cb, &m_p15.tokeninfo);
    // Nothing from the token info is put into the record here, yet one that cannot be decoded
    // stops the load.
    if (rc != 0) return Fail((DWORD)rc, "Could not decode tokeninfo [%d]", rc);

    if ((dwResult = ReadDirectory(app, kOdf, sizeof kOdf, "P15_FILE_ODF")) != 0) return dwResult;
    rc = pkcs15_decode_odf(m_buffer.pb, m_buffer.cb, &m_p15.odf);
    if (rc != 0) return Fail((DWORD)rc, "Could not decode odf [%d]", rc);

    if ((dwResult = LoadPin()) != 0) return dwResult;
    if ((dwResult = LoadCertificates()) != 0) return dwResult;
    if ((dwResult = LoadPrivateKeys()) != 0) return dwResult;

    // Runs last because it is given the card data as a whole, with the PIN, certificate and key
    // tables already filled.
    dwResult = AddKeyUsage(m_pCardData);
    if (dwResult != 0) return Fail(dwResult, "AddKeyUsage error [%d]", (int)dwResult);

    LogMessage(MD_LOG_TRACE, kTag, "PINs [%d] : CERTs [%d] : PRKs [%d]", m_pMd->iPinCount,
               m_pMd->iCertCount, m_pMd->iPrKeyCount);
    return 0;
}

}  // namespace

// Resets the identity fields and handles of the record, then runs the load. The record behind
// MdCardData must exist before the call.
DWORD AddCardContext(PCARD_DATA pCardData) {
    LogEnter(kTag);
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    pMd->hSCardCtx = pCardData->hSCardCtx;
    pMd->hScard = pCardData->hScard;
    memset(pMd->abCardCf, 0, sizeof pMd->abCardCf);
    memset(pMd->abCardApps, 0, sizeof pMd->abCardApps);
    memset(pMd->abCardId, 0xFF, sizeof pMd->abCardId);
    // Only LoadPin sets this flag, so without the reset a reload would keep the answer of the
    // previous card.
    pMd->bNoUserPin = 0;

    // Takes its card handle from pCardData at construction. Its destructor runs after Run has
    // produced the result, so the clearing lines end the log of this call.
    CardLoad load(pCardData);
    return load.Run();
}
