#pragma once
// Section "Program" of the settings file: the operator's product designation
// and plan, the device's serial port and how to talk to the device. Also the
// maker's notice that completes the board's default texts.
#include "link/LinkSettings.h"
#include "settings/IniFile.h"

#include <cstdint>
#include <optional>
#include <ostream>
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
// Baud, Parity, StopBits, Address, Register, WordOrder, ReadFunction,
// ReadTimeout, PollPause, Reconnect, Trace. A key that is missing or empty
// gives the usual device's value; one the board cannot use gets a line in
// `report` (key, value, what is used instead) and the default, or for
// parity and stop bits what their name functions make of it. When Port
// names a network port ReadTimeout is 1000 unless given, and a tcp:// unit
// (Address) may also be 255.
LinkSettings ReadLinkSettings(const TIniFile& ini, std::ostream& report);
// Obrazovka: 1 (or missing, or empty) keeps the screen awake while the board
// is shown, 0 leaves the screen to the plant's own power management. Any
// other value gets a line in `report` and counts as 1.
bool ReadKeepScreenAwake(const TIniFile& ini, std::ostream& report);

// Program/Meritko: the factor the board is drawn at, from 0,25 to 4 with a
// decimal comma or point, or nothing for "auto" (the key missing, empty or
// "auto"), which fits the board to its screen. Any other value gets a line
// in `report` and is "auto".
std::optional<double> ReadScaleFactor(const TIniFile& ini, std::ostream& report);
// The factor a value names, or nothing when it names none in the range.
std::optional<double> ParseScaleFactor(std::string_view text);

// The operator's entries; throw tk::EIniFileException as any write does.
void WriteProductText(TIniFile& ini, std::string_view text);
void WritePlan(TIniFile& ini, std::int32_t plan);
