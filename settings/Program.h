#pragma once
// Section "Program" of the settings file: the operator's product designation
// and plan, and the name of the device's serial port. Also the maker's notice
// that completes the board's default texts.
#include "settings/IniFile.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kMakerNotice = "Morvex";

// "    Počítadlo kusů - " and the maker's notice.
std::string DefaultProductText();
// "Počítadlo kusů", a blank and the maker's notice.
std::string TrayHintText();

// The start-up reads, each with its default.
std::string ReadProductText(const TIniFile& ini);
std::int32_t ReadPlan(const TIniFile& ini);
std::string ReadPortName(const TIniFile& ini);

// The operator's entries; throw tk::EIniFileException as any write does.
void WriteProductText(TIniFile& ini, std::string_view text);
void WritePlan(TIniFile& ini, std::int32_t plan);
