#include "settings/Program.h"

namespace {
constexpr std::string_view kSection = "Program";
}

std::string DefaultProductText()
{
    return "    Počítadlo kusů - " + std::string(kMakerNotice);
}

std::string TrayHintText()
{
    return "Počítadlo kusů " + std::string(kMakerNotice);
}

std::string ReadProductText(const TIniFile& ini)
{
    return ini.ReadString(kSection, "Vyrobek", DefaultProductText());
}

std::int32_t ReadPlan(const TIniFile& ini)
{
    return ini.ReadInteger(kSection, "Plan", 0);
}

std::string ReadPortName(const TIniFile& ini)
{
    return ini.ReadString(kSection, "Port", "COM1");
}

void WriteProductText(TIniFile& ini, std::string_view text)
{
    ini.WriteString(kSection, "Vyrobek", text);
}

void WritePlan(TIniFile& ini, std::int32_t plan)
{
    ini.WriteInteger(kSection, "Plan", plan);
}
