/*
 * Holds the starting state of the calendar and the tracker and answers questions about shifts with
 * fixed results. The calendar takes over the day bits of the settings; the tracker builds its
 * calendar from the same settings, then copies the takt, the tolerance and the kept start. SetTakt
 * replaces the takt that Takt() reads back, and the event methods leave the state as it is, so
 * their order does not matter here.
 */
#include "pace/Pace.h"

#include "settings/IniFile.h"

namespace pace {

std::optional<TShiftSettings> ReadShiftSettings(const TIniFile& ini, const publish::TReport& say) { return std::nullopt; }
std::optional<std::int64_t> ParseTakt(std::string_view text) { return std::nullopt; }
std::string TaktText(std::int64_t ms) { return std::to_string(ms / 1000); }

TCalendar::TCalendar(const TShiftSettings& settings) : days_(settings.days) {}
std::optional<TInstance> TCalendar::ShiftAt(TTime t) const { return std::nullopt; }
bool TCalendar::Working(TTime t) const { return false; }
std::int64_t TCalendar::WorkedMs(const TInstance& shift, TTime from, TTime to) const { return 0; }
std::optional<TTime> TCalendar::AfterWorking(TTime from, std::int64_t ms, TTime limit) const { return std::nullopt; }

std::string PlanDoneText(std::optional<TTime> at, TTime now) { return "--:--"; }

// `settings` is only read during construction and may go away afterwards; `hooks` comes by value
// and is moved in.
TPace::TPace(const TShiftSettings& settings, std::optional<publish::TRecorded> recorded, THooks hooks)
    : calendar_(settings), takt_(settings.taktMs), tolerance_(settings.tolerance), kept_(settings.kept),
      recorded_(recorded), hooks_(std::move(hooks))
{
}
void TPace::SetTakt(std::optional<std::int64_t> ms) { takt_ = ms; }
// A reference to the member, valid only as long as the tracker lives.
const TFigures& TPace::Figures() const { return figures_; }
void TPace::Tick(const publish::TShown& shown, TTime time) {}
void TPace::Begin(const publish::TShown& shown, TTime time) {}
void TPace::StateChanged(const publish::TShown& shown, TTime time) {}
void TPace::Produced(std::int64_t pieces, const publish::TShown& shown, TTime time) {}
void TPace::Missed(const publish::TMissed& missed, const publish::TShown& shown, TTime time) {}
void TPace::Corrected(const publish::TCorrection& c, const publish::TShown& shown, TTime time) {}
void TPace::PlanChanged(std::int32_t before, const publish::TShown& shown, TTime time) {}
void TPace::AnsweringChanged(const publish::TShown& shown, TTime time) {}

} // namespace pace
