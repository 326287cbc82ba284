// Registry values: every type through the file, the file's text, sizes and ERROR_MORE_DATA,
// names without case, deletion, rights and handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files_support.h"

using files_test::KeyPtr;
using files_test::readFile;
using files_test::writeFile;

namespace {

using Bytes = std::vector<BYTE>;

// Copies by the string's length, so inner nuls survive. No terminator is added; callers that want
// one stored append it themselves.
Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Creates or opens the key and returns its owner. A failure is recorded with the path, and the
// test goes on.
KeyPtr createKey(HKEY root, const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(root, path, &key), ERROR_SUCCESS) << path;
    return KeyPtr(key);
}

// Passes the vector's exact size, so the caller decides whether a string's terminator is part of
// the data. An empty vector stores a value of zero bytes.
LONG setValue(HKEY key, const char* name, DWORD type, const Bytes& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// The value's type and data, read with a size query first.
LONG queryValue(HKEY key, const char* name, DWORD& type, Bytes& data) {
    DWORD size = 0;
    // With no buffer, the call only reports the type and size. A failure returns here and leaves
    // data as it was, so callers check the result before they look at it.
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    // Filled with 0xEE, so bytes that the second query fails to write stand out in a comparison.
    data.assign(size, 0xEE);
    return RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
}

// One row of the round trip table. The two byte lists differ only where a string is stored without
// its terminator: "abc" goes in as 3 bytes and comes back as 4.
struct TypedValue {
    // An empty name is the key's default value, written as @ in the file.
    const char* name;
    DWORD type;
    Bytes stored;
    Bytes read;  // what a query gives back
};

// The table is built once and used by both the round trip test and the file text test. The latter
// spells out the lines that many of these rows produce, so changing a row can mean changing its
// line there.
const std::vector<TypedValue>& everyType() {
    // Holds the byte values 0 to 255 once each, which also makes a hex list long enough to need
    // several lines.
    static const Bytes allBytes = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i)
            b.push_back(static_cast<BYTE>(i));
        return b;
    }();
    // Both characters that need escaping in the file, the backslash and the quote, appear here,
    // also side by side.
    static const Bytes quoted = bytesOf(std::string("C:\\Kit\\\"conf\"\\opensc.conf") + '\0');
    // The explicit lengths 4 and 9 in some rows keep the inner nuls; without them the string would
    // stop at the first one. "one", "two" and their terminators make 8 bytes, and the nul that
    // ends the list makes 9.
    static const std::vector<TypedValue> values = {
        {"Quoted", REG_SZ, quoted, quoted},
        {"Empty", REG_SZ, {0}, {0}},
        {"", REG_SZ, bytesOf(std::string("default") + '\0'),
         bytesOf(std::string("default") + '\0')},
        {"Utf8", REG_SZ, bytesOf(std::string("Gr\xC3\xBC\xC3\x9F") + '\0'),
         bytesOf(std::string("Gr\xC3\xBC\xC3\x9F") + '\0')},
        {"NoTerminator", REG_SZ, bytesOf("abc"), bytesOf(std::string("abc") + '\0')},
        {"LineEnd", REG_SZ, bytesOf(std::string("a\r\nb") + '\0'),
         bytesOf(std::string("a\r\nb") + '\0')},
        {"InnerNul", REG_SZ, bytesOf(std::string("a\0b\0", 4)), bytesOf(std::string("a\0b\0", 4))},
        {"TokenID", REG_EXPAND_SZ, bytesOf(std::string("%SystemRoot%\\x") + '\0'),
         bytesOf(std::string("%SystemRoot%\\x") + '\0')},
        {"Multi", REG_MULTI_SZ, bytesOf(std::string("one\0two\0\0", 9)),
         bytesOf(std::string("one\0two\0\0", 9))},
        {"AllBytes", REG_BINARY, allBytes, allBytes},
        {"NoBytes", REG_BINARY, {}, {}},
        {"KeyLen", REG_DWORD, {0x0a, 0, 0, 0}, {0x0a, 0, 0, 0}},
        {"ShortDword", REG_DWORD, {1, 2, 3}, {1, 2, 3}},
        {"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"None", REG_NONE, {9}, {9}},
        {"Custom", 0x12345, {7, 7}, {7, 7}},
    };
    return values;
}

// Adds nothing to the sandbox. The tests compare what the calls return with what registryFile()
// contains, in both directions.
class RegistryValues : public files_test::SandboxTest {};

TEST_F(RegistryValues, EveryTypeSurvivesTheFile) {
    {
        // The inner scope ends the life of this handle before the values are read back.
        KeyPtr key = createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx\\Types");
        for (const TypedValue& v : everyType()) {
            ASSERT_EQ(setValue(key.get(), v.name, v.type, v.stored), ERROR_SUCCESS) << v.name;
        }
    }
    // A fresh handle reads everything back from the file.
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx\\Types", 0, KEY_READ, &raw),
              ERROR_SUCCESS);
    KeyPtr key(raw);
    for (const TypedValue& v : everyType()) {
        DWORD type = 0;
        Bytes data;
        ASSERT_EQ(queryValue(key.get(), v.name, type, data), ERROR_SUCCESS) << v.name;
        EXPECT_EQ(type, v.type) << v.name;
        EXPECT_EQ(data, v.read) << v.name;
    }

    // Reading and writing the file again reproduces it exactly.
    const std::string before = readFile(registryFile());
    // The scratch key and value are added and removed again, so the net change is nothing. A
    // difference in the text could only come from the way the other entries are read and written
    // back.
    KeyPtr other = createKey(HKEY_CURRENT_USER, "Scratch");
    ASSERT_EQ(setValue(other.get(), "x", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(other.get(), "x"), ERROR_SUCCESS);
    // Let go of the handle before its key is deleted.
    other.reset();
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Scratch"), ERROR_SUCCESS);
    EXPECT_EQ(readFile(registryFile()), before);
}

TEST_F(RegistryValues, FileIsRegeditText) {
    {
        KeyPtr key = createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx\\Types");
        for (const TypedValue& v : everyType()) {
            ASSERT_EQ(setValue(key.get(), v.name, v.type, v.stored), ERROR_SUCCESS) << v.name;
        }
    }
    const std::string text = readFile(registryFile());
    // Searching backwards from position 0 can match only at the very start. The parent key
    // SOFTWARE has a section of its own, ahead of the key that holds the values.
    EXPECT_EQ(
        text.rfind("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", 0),
        0u)
        << text;
    // A string is written as quoted text when it ends in its only nul and has no line break;
    // otherwise its bytes follow hex(1). "NoTerminator" shows 61,62,63 with no 00, so the
    // terminator that a query returns is added on reading, not on storing. A DWORD of four bytes
    // becomes one number, 0a,00,00,00 giving 0000000a, while one of three bytes falls back to
    // hex(4). Other types carry their number in hex, as 0x12345 does in hex(12345).
    const char* expected[] = {
        "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vx\\Types]\n",
        "\n\"Quoted\"=\"C:\\\\Kit\\\\\\\"conf\\\"\\\\opensc.conf\"\n",
        "\n\"Empty\"=\"\"\n",
        "\n@=\"default\"\n",
        "\n\"NoTerminator\"=hex(1):61,62,63\n",
        "\n\"LineEnd\"=hex(1):61,0d,0a,62,00\n",
        "\n\"TokenID\"=hex(2):25,53,79,73",
        "\n\"Multi\"=hex(7):6f,6e,65,00,74,77,6f,00,00\n",
        "\n\"AllBytes\"=hex:00,01,02,03,",
        ",\\\n  ",
        "\n\"NoBytes\"=hex:\n",
        "\n\"KeyLen\"=dword:0000000a\n",
        "\n\"ShortDword\"=hex(4):01,02,03\n",
        "\n\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n",
        "\n\"None\"=hex(0):09\n",
        "\n\"Custom\"=hex(12345):07,07\n",
    };
    // The leading line break in the patterns ties a match to the start of a line, and a closing
    // one to its end. "TokenID" and "AllBytes" have no closing one, as only the start of their
    // lists is compared. The pattern with a comma, a backslash and two spaces is the wrap itself.
    for (const char* line : expected)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The distance between two line breaks is the line's length without its break, so a wrapped
    // line may have 80 characters including the trailing backslash.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_LE(end - start, 80u) << "hex lists wrap like regedit's";
    }
}

TEST_F(RegistryValues, ReadsAHandWrittenFile) {
    // Covers forms that the file text test doesn't see written: a byte order mark, CRLF line ends,
    // a comment, a hive name in lower case, hex digits in upper case and a dword of one digit.
    writeFile(registryFile(),
              "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
              "\r\n"
              "; written by hand\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TavroVaultix]\r\n"
              "\"InstallDir\"=\"C:\\\\Program Files\\\\Vaultix\"\r\n"
              "\"Big\"=hex:01,02,\\\r\n"
              "  03,FF\r\n"
              "\"Flags\"=dword:3\r\n"
              "\r\n"
              "[hkey_current_user\\Software]\r\n"
              "@=hex(2):41,00\r\n");
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix", &raw), ERROR_SUCCESS);
    KeyPtr key(raw);
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(queryValue(key.get(), "InstallDir", type, data), ERROR_SUCCESS);
    // The doubled backslashes of the file become single ones, and the terminator is added.
    EXPECT_EQ(data, bytesOf(std::string("C:\\Program Files\\Vaultix") + '\0'));
    ASSERT_EQ(queryValue(key.get(), "Big", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The backslash at the line's end joins the indented next line to the list, so 01,02 and 03,FF
    // make one value of four bytes.
    EXPECT_EQ(data, (Bytes{1, 2, 3, 0xFF}));
    ASSERT_EQ(queryValue(key.get(), "Flags", type, data), ERROR_SUCCESS);
    // The single digit still gives a full DWORD, with its lowest byte first.
    EXPECT_EQ(data, (Bytes{3, 0, 0, 0}));
    // The variable can be reused, because key already owns the first handle.
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "software", &raw), ERROR_SUCCESS);
    KeyPtr user(raw);
    // A null name asks for the default value, which the file writes as @.
    ASSERT_EQ(queryValue(user.get(), nullptr, type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(data, bytesOf(std::string("A") + '\0'));
}

TEST_F(RegistryValues, SizeQueriesAndShortBuffers) {
    KeyPtr key = createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix");
    // Six characters, so the stored value has 7 bytes with its terminator.
    const std::string dir = "C:\\Kit";
    ASSERT_EQ(setValue(key.get(), "InstallDir", REG_SZ, bytesOf(dir + '\0')), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key.get(), "InstallDir", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, dir.size() + 1) << "REG_SZ sizes include the terminator";

    char buf[16];
    // Filled beforehand to reveal a partial copy.
    memset(buf, 'z', sizeof buf);
    // Offers 6 bytes where 7 are needed. The call fails but replaces the 6 with 7, so a caller can
    // enlarge its buffer and try again.
    size = static_cast<DWORD>(dir.size());  // one short
    EXPECT_EQ(RegQueryValueExA(key.get(), "InstallDir", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(buf), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, dir.size() + 1);
    EXPECT_EQ(buf[0], 'z') << "a short buffer is left alone";

    // The capacity has to be given anew, as the failed call changed it. On success the 16 becomes
    // 7, the bytes actually written.
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(key.get(), "InstallDir", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, dir.size() + 1);
    EXPECT_STREQ(buf, dir.c_str());

    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key.get(), "Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(buf),
                               &size),
              ERROR_FILE_NOT_FOUND);
    // The reserved argument must be null; a pointer is refused even when it points to zero.
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "InstallDir", &reserved, nullptr, nullptr, &size),
              ERROR_INVALID_PARAMETER);
    // A buffer without a size is refused, as the call couldn't know how much fits.
    EXPECT_EQ(RegQueryValueExA(key.get(), "InstallDir", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryValues, NamesIgnoreCaseAndKeepTheFirstSpelling) {
    KeyPtr key = createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix\\OpenSC");
    ASSERT_EQ(setValue(key.get(), "ConfigFile", REG_SZ, bytesOf(std::string("a") + '\0')),
              ERROR_SUCCESS);
    // Only the case differs, so this replaces the data of the existing value and leaves its name
    // alone.
    ASSERT_EQ(setValue(key.get(), "CONFIGFILE", REG_SZ, bytesOf(std::string("b") + '\0')),
              ERROR_SUCCESS);
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(queryValue(key.get(), "configfile", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, bytesOf(std::string("b") + '\0'));
    const std::string text = readFile(registryFile());
    EXPECT_NE(text.find("\"ConfigFile\"=\"b\""), std::string::npos) << text;
    // Rules out a second entry under the later spelling.
    EXPECT_EQ(text.find("CONFIGFILE"), std::string::npos) << text;
}

TEST_F(RegistryValues, DeleteValue) {
    KeyPtr key = createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx");
    // A single nul is an empty string, which still counts as an existing value.
    ASSERT_EQ(setValue(key.get(), "Crypto Provider", REG_SZ, {0}), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), "Other", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key.get(), "crypto provider"), ERROR_SUCCESS);
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(queryValue(key.get(), "Crypto Provider", type, data), ERROR_FILE_NOT_FOUND);
    // Deleting a value that is already gone reports that it is missing, not success.
    EXPECT_EQ(RegDeleteValueA(key.get(), "Crypto Provider"), ERROR_FILE_NOT_FOUND);
    // The neighbouring value must survive the deletion.
    EXPECT_EQ(queryValue(key.get(), "Other", type, data), ERROR_SUCCESS);
}

TEST_F(RegistryValues, RightsAndHandlesAreChecked) {
    createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx");
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx", 0, KEY_READ, &raw), ERROR_SUCCESS);
    KeyPtr readOnly(raw);
    // The rights asked for at opening stay with the handle, whatever the key itself would allow.
    EXPECT_EQ(setValue(readOnly.get(), "x", REG_BINARY, {1}), ERROR_ACCESS_DENIED);
    // No value x exists yet, so this result also shows that rights are checked before the name is
    // looked up.
    EXPECT_EQ(RegDeleteValueA(readOnly.get(), "x"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx", 0, KEY_SET_VALUE, &raw),
              ERROR_SUCCESS);
    KeyPtr writeOnly(raw);
    EXPECT_EQ(setValue(writeOnly.get(), "x", REG_BINARY, {1}), ERROR_SUCCESS);
    DWORD size = 0;
    // The value exists by now, so the refusal comes from the missing read right. Even a size query
    // needs it.
    EXPECT_EQ(RegQueryValueExA(writeOnly.get(), "x", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);

    // A number that no call handed out. Setting, querying and closing all have to answer with an
    // error code.
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(setValue(bogus, "x", REG_BINARY, {1}), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    // Taken from its owner, so that it isn't closed a second time at the end of the test. The old
    // number is then used on purpose, to show that a closed handle is refused.
    HKEY closed = readOnly.release();
    EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(closed, "x", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
    // Null data is refused when the size says there are 4 bytes to read.
    EXPECT_EQ(RegSetValueExA(writeOnly.get(), "x", 0, REG_BINARY, nullptr, 4),
              ERROR_INVALID_PARAMETER);
    // A line break is refused in value names as it is in key names; the file keeps a value's name
    // on one line.
    EXPECT_EQ(setValue(writeOnly.get(), "two\nlines", REG_BINARY, {1}), ERROR_INVALID_PARAMETER);
}

}  // namespace
