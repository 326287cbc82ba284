// SecureZeroMemory: the whole range and nothing beyond it, with the pointer given back.
#include <gtest/gtest.h>

#include <array>

#include "platform/win32.h"

TEST(KernelMemory, SecureZeroMemoryClearsExactlyTheRange) {
    std::array<unsigned char, 8> bytes;
    bytes.fill(0xA5);
    EXPECT_EQ(SecureZeroMemory(bytes.data() + 2, 4), bytes.data() + 2);
    const std::array<unsigned char, 8> expected = {0xA5, 0xA5, 0, 0, 0, 0, 0xA5, 0xA5};
    EXPECT_EQ(bytes, expected);
}

TEST(KernelMemory, SecureZeroMemoryOfNoBytesChangesNothing) {
    unsigned char byte = 0x5A;
    EXPECT_EQ(SecureZeroMemory(&byte, 0), &byte);
    EXPECT_EQ(byte, 0x5A);
}
