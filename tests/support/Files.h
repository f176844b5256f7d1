/*
 * Writes and reads whole files as raw bytes, without newline translation; a file that cannot be
 * opened reads as empty.
 */
#pragma once
#include <fstream>
#include <iterator>
#include <string>

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
