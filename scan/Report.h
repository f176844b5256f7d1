#pragma once
// What morvex-scan prints: the settings that reach a device, as keys of the
// board's settings file and as morvex-ini lines a technician can paste, the
// registers in words, the time in words, and the progress bar. Every line
// but the morvex-ini ones begins with "#", so the whole output can be run.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/Plan.h"
#include "scan/Scanner.h"

namespace scan {

using KeyValue = std::pair<std::string, std::string>;

// The [Program] keys that make the board reach `found` on port `port`.
std::vector<KeyValue> SettingsFor(const Found& found, const std::string& port, std::uint16_t reg);

// The settings line for a setting, words only: "19200 baud, even parity".
std::string LineWords(const LineSetting& line);

// A word for the shell, quoted only when it has to be ("" when empty).
std::string ShellWord(const std::string& word);

// `program FILE set Program KEY VALUE`, quoted for the shell.
std::string IniCommand(const std::string& program, const std::string& file, const KeyValue& kv);

// The comment lines about one answer, then its morvex-ini lines.
std::vector<std::string> AnswerLines(const Found& found, const std::string& port, std::uint16_t reg,
                                     const std::string& program, const std::string& file);

// "850 ms", "1.3 s", "12 s", "3 min 05 s", "1 h 02 min".
std::string DurationWords(std::int64_t ms);

// One line for a terminal `width` characters wide, at most width - 1 long:
// a bar of tries done, then what is tried and the time left.
std::string ProgressBar(std::size_t done, std::size_t total, const std::string& trying, std::int64_t leftMs,
                        int width);

} // namespace scan
