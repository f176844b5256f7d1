#include "settings/IniText.h"

#include "settings/TextForm.h"

namespace ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0; // the line break starts here
    std::size_t end = 0;        // past the line break
};

// The line that starts at `pos` (pos < bytes.size()).
Line LineAt(std::string_view bytes, std::size_t pos)
{
    Line line;
    line.begin = pos;
    // find_first_of would call memchr once a character; a save parses the
    // file once a key.
    std::size_t brk = pos;
    while (brk < bytes.size() && bytes[brk] != '\r' && bytes[brk] != '\n') ++brk;
    if (brk == bytes.size()) {
        line.contentEnd = line.end = bytes.size();
    } else {
        line.contentEnd = brk;
        line.end = brk + 1;
        if (bytes[brk] == '\r' && brk + 1 < bytes.size() && bytes[brk + 1] == '\n') ++line.end;
    }
    return line;
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::size_t afterEquals = 0; // key lines: offset within the content
};

Parsed Classify(std::string_view content)
{
    Parsed p;
    std::size_t i = 0;
    while (i < content.size() && IsBlank(content[i])) ++i;
    if (i == content.size() || content[i] == ';') return p;
    if (content[i] == '[') {
        const std::size_t close = content.find(']', i + 1);
        if (close != std::string_view::npos) {
            p.kind = Kind::Section;
            p.name = TrimBlanks(content.substr(i + 1, close - i - 1));
        }
        return p;
    }
    const std::size_t eq = content.find('=');
    if (eq != std::string_view::npos) {
        p.kind = Kind::Key;
        p.name = TrimBlanks(content.substr(0, eq));
        p.afterEquals = eq + 1;
    }
    return p;
}

struct Location {
    bool sectionFound = false;
    bool keyFound = false;
    Line keyLine;             // when keyFound
    std::size_t valueBegin = 0; // when keyFound: offset of the value in bytes
    Line lastLine;            // when !keyFound: the section's header or its last key line
};

Location Locate(std::string_view bytes, std::string_view section, std::string_view ident)
{
    Location loc;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Line line = LineAt(bytes, pos);
        pos = line.end;
        const std::string_view content = bytes.substr(line.begin, line.contentEnd - line.begin);
        const Parsed p = Classify(content);
        if (p.kind == Kind::Section) {
            if (loc.sectionFound) break;
            if (SameName(p.name, section)) {
                loc.sectionFound = true;
                loc.lastLine = line;
            }
        } else if (p.kind == Kind::Key && loc.sectionFound) {
            if (SameName(p.name, ident)) {
                loc.keyFound = true;
                loc.keyLine = line;
                loc.valueBegin = line.begin + p.afterEquals;
                break;
            }
            loc.lastLine = line;
        }
    }
    return loc;
}

// The line end new lines take: that of the first line, CR LF when it has none.
std::string_view FileLineEnd(std::string_view bytes)
{
    if (!bytes.empty()) {
        const Line first = LineAt(bytes, 0);
        if (first.end > first.contentEnd) return bytes.substr(first.contentEnd, first.end - first.contentEnd);
    }
    return "\r\n";
}

bool EndsWithLineBreak(std::string_view bytes)
{
    return !bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r');
}

std::string EncodeValue(std::string_view value)
{
    std::string text(value);
    // A line break would split the line, and a NUL ends the value for every
    // reader, taking a closing quote with it: both become blanks.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    const auto needsQuotes = [](char c) { return IsBlank(c) || c == '"' || c == '\''; };
    if (!text.empty() && (needsQuotes(text.front()) || needsQuotes(text.back())))
        return '"' + text + '"';
    return text;
}

} // namespace

std::optional<std::string> FindValue(std::string_view bytes, std::string_view section,
                                     std::string_view ident, bool utf8)
{
    const Location loc = Locate(bytes, section, ident);
    if (!loc.keyFound) return std::nullopt;
    std::string_view value = bytes.substr(loc.valueBegin, loc.keyLine.contentEnd - loc.valueBegin);
    value = value.substr(0, value.find('\0'));
    value = TrimBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(utf8 ? FirstCharacters(value, kMaxValueLength) : value.substr(0, kMaxValueLength));
}

std::string SetValue(std::string_view bytes, std::string_view section, std::string_view ident,
                     std::string_view value)
{
    const std::string encoded = EncodeValue(value);
    const Location loc = Locate(bytes, section, ident);
    std::string out;
    out.reserve(bytes.size() + section.size() + ident.size() + encoded.size() + 16);

    if (loc.keyFound) {
        // Blanks after "=" are the hand editor's; keep them.
        std::size_t v = loc.valueBegin;
        while (v < loc.keyLine.contentEnd && IsBlank(bytes[v])) ++v;
        out.append(bytes.substr(0, v));
        out.append(encoded);
        out.append(bytes.substr(loc.keyLine.contentEnd));
        return out;
    }

    const std::string_view eol = FileLineEnd(bytes);
    std::string lines;
    if (!loc.sectionFound) {
        lines.append("[").append(section).append("]").append(eol);
    }
    lines.append(ident).append("=").append(encoded).append(eol);

    const std::size_t at = loc.sectionFound ? loc.lastLine.end : bytes.size();
    out.append(bytes.substr(0, at));
    // Only the file's last line can lack its end.
    if (at == bytes.size() && !bytes.empty() && !EndsWithLineBreak(bytes)) out.append(eol);
    out.append(lines);
    out.append(bytes.substr(at));
    return out;
}

} // namespace ini
