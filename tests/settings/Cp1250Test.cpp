#include "settings/Cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp1250, CzechLettersBothWays)
{
    struct Case {
        const char* utf8;
        const char* cp1250;
    };
    const Case cases[] = {
        {"Plán", "Pl\xE1n"},
        {"Zbývá", "Zb\xFDv\xE1"},
        {"Počítadlo kusů", "Po\xE8\xEDtadlo kus\xF9"},
        {"ěščřžýáíéúůťďň", "\xEC\x9A\xE8\xF8\x9E\xFD\xE1\xED\xE9\xFA\xF9\x9D\xEF\xF2"},
        {"ĚŠČŘŽÝÁÍÉÚŮŤĎŇ", "\xCC\x8A\xC8\xD8\x8E\xDD\xC1\xCD\xC9\xDA\xD9\x8D\xCF\xD2"},
        {"€„‚", "\x80\x84\x82"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCp1250(c.utf8), c.cp1250) << c.utf8;
        EXPECT_EQ(Cp1250ToUtf8(c.cp1250), c.utf8) << c.utf8;
    }
}

TEST(Cp1250, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1250(Cp1250ToUtf8(all)), all);
}

TEST(Cp1250, UndefinedBytesDecodeToTheSameCodePoint)
{
    EXPECT_EQ(Cp1250ToUtf8("\x81\x83\x88\x90\x98"), "\u0081\u0083\u0088\u0090\u0098");
    EXPECT_EQ(Utf8ToCp1250("\u0081\u0083\u0088\u0090\u0098"), "\x81\x83\x88\x90\x98");
}

TEST(Cp1250, WhatTheCodePageCannotHoldBecomesQuestionMarks)
{
    struct Case {
        const char* utf8;
        const char* cp1250;
    };
    const Case cases[] = {
        {"a\u4E2Db", "a?b"},              // a character outside the code page
        {"\U0001F600", "?"},              // one character, four bytes: one mark
        {"\u0080", "?"},                  // a C1 control the code page lacks
        {"ñ", "?"},
        {"x\xC3", "x?"},                  // truncated sequence at the end
        {"\xE2\x82" "A", "??A"},          // truncated sequence: a mark per byte
        {"\xC0\xAF", "??"},               // overlong form
        {"\xED\xA0\x80", "???"},          // surrogate
        {"\xF4\x90\x80\x80", "????"},     // beyond U+10FFFF
        {"\x80z", "?z"},                  // stray continuation byte
        {"\xFF", "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToCp1250(c.utf8), c.cp1250) << c.cp1250;
}

} // namespace
