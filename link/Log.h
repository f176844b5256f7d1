#pragma once
// Lines on standard error, which the journal keeps. Each goes out in one
// write, so lines of two threads never mix within a line, and never waits:
// one that standard error cannot take at once is dropped.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

void WriteErrorLine(std::string_view line);
// Every line of `text`, each on its own.
void WriteErrorLines(std::string_view text);

// Local wall-clock time, "2024-03-18 06:05:04", with ".123" when asked.
std::string WallTime(std::chrono::system_clock::time_point when, bool millis = false);

// Bytes as the trace shows them, "01 03 00 04"; "(nothing)" for none.
std::string HexText(const std::uint8_t* data, std::size_t size);
