// The hours to earn: the setting's text, read or refused, and the schedule it makes on the local wall
// clock, across midnight and over summer time's changes (in the time zones set for the test).
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "model/bridge/api.h"
#include "model/rules/earn_hours.h"
#include "tests/support/quiet_api_context.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zone_for_test.h"

namespace lumbrake {
namespace {

using testing::utc;
using testing::ZoneForTest;

// A text the parser must accept, paired with the one form it is stored in.
struct GoodRow {
    const char* text;
    const char* kept;  // as the setting keeps it
};

TEST(EarnHoursText, ReadsWindowsAndKeepsThemPlainly) {
    // The kept form pads hours to two digits and joins windows with a comma and one space. An hour
    // may be typed with one digit, as in 8:05, while minutes need two. Blank text is valid and
    // stays empty, which means always. Windows that share only an edge are accepted, also after
    // midnight: 22:00-02:00 ends where 02:00-03:00 begins.
    const GoodRow rows[] = {
        {"", ""},
        {"   ", ""},
        {"08:00-12:00", "08:00-12:00"},
        {"23:00-07:00", "23:00-07:00"},
        {" 08:00 - 12:00 ,13:00-14:00 ", "08:00-12:00, 13:00-14:00"},
        {"8:05-9:00", "08:05-09:00"},
        {"08:00-12:00,12:00-13:00", "08:00-12:00, 12:00-13:00"},  // touching is no overlap
        {"22:00-02:00, 02:00-03:00", "22:00-02:00, 02:00-03:00"},
        {"00:00-23:59", "00:00-23:59"},
        // Full-width digits, colon, dash and comma, as a Chinese input method types them.
        {"２３：００－０７：００，１２：００－１３：００", "23:00-07:00, 12:00-13:00"},
    };
    for (const GoodRow& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(EarnHours::parse(row.text).text(), row.kept);
    }
}

struct BadRow {
    const char* text;
    // Only a part is compared, so the rest of the wording can change without breaking the test.
    const char* says;  // a part of the message
};

TEST(EarnHoursText, RefusesWhatItCannotReadWithAClearLine) {
    // The shape is judged before the numbers: 25:00 is well formed and gets the message about
    // hours, while 108:00 has a digit too many and gets the one about the format. Equal start and
    // end is an empty window, not a whole day. Overlap is found across midnight and in either
    // order: 22:00-02:00 also covers 00:00 to 02:00 and so meets 01:00-03:00.
    const BadRow rows[] = {
        {"25:00-01:00", "小時須在 00 到 23 之間"},
        {"24:00-01:00", "小時須在 00 到 23 之間"},
        {"08:60-09:00", "分鐘須在 00 到 59 之間"},
        {"08:00-08:00", "空的時段"},
        {"08:00-12:00, 11:00-13:00", "「08:00-12:00」與「11:00-13:00」重疊"},
        {"22:00-02:00, 01:00-03:00", "重疊"},
        {"01:00-03:00, 22:00-02:00", "重疊"},
        {"08:00-12:00, 08:00-12:00", "重疊"},
        {"nights", "不是 HH:MM-HH:MM 的時段"},
        {"08:00", "不是 HH:MM-HH:MM 的時段"},
        {"08:00-12:00-13:00", "不是 HH:MM-HH:MM 的時段"},
        {"0800-1200", "不是 HH:MM-HH:MM 的時段"},
        {"8:5-9:00", "不是 HH:MM-HH:MM 的時段"},
        {"108:00-09:00", "不是 HH:MM-HH:MM 的時段"},
        {"08:00-09:00; 10:00-11:00", "不是 HH:MM-HH:MM 的時段"},
        {"+8:00-09:00", "不是 HH:MM-HH:MM 的時段"},
    };
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            (void)EarnHours::parse(row.text);
            // Reached only if the text was accepted. The failure is recorded without leaving the
            // loop, so the remaining rows are still tried.
            ADD_FAILURE() << "read";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
        }
    }
}

// One question put to a schedule. All times are seconds since the epoch built from UTC, while the
// hours text is read on the wall clock of the named zone.
struct ScheduleRow {
    const char* name;
    const char* zone;
    const char* hours;
    double at;
    bool inside;
    // The start after this moment, so inside a window it is the following one. Empty only when
    // there are no windows, as then nothing ever starts.
    std::optional<double> next_start;
    // The end of the window the moment lies in; empty outside a window, and when the hours are
    // always.
    std::optional<double> next_end;
};

TEST(EarnHoursSchedule, TellsInsideAndTheNextStartAndEnd) {
    // A window includes its start but not its end, so 07:00 is already outside 23:00-07:00.
    // Touching windows act as one: at 09:00 in 08:00-12:00, 12:00-13:00 the end is 13:00 and the
    // next start is tomorrow's 08:00. Zones shift the answer: 23:00 in Taipei is 15:00 UTC. In
    // Berlin's spring change, 01:00-05:00 runs from 00:00 to 03:00 UTC, three hours. In autumn
    // 02:30-05:00 runs from 00:30 to 04:00 UTC, three and a half.
    const ScheduleRow rows[] = {
        {"always", "UTC", "", utc(2026, 1, 10, 3, 0), true, std::nullopt, std::nullopt},
        {"before a night window", "UTC", "23:00-07:00", utc(2026, 1, 10, 22, 0), false, utc(2026, 1, 10, 23, 0),
         std::nullopt},
        {"in it before midnight", "UTC", "23:00-07:00", utc(2026, 1, 10, 23, 30), true, utc(2026, 1, 11, 23, 0),
         utc(2026, 1, 11, 7, 0)},
        {"in it after midnight", "UTC", "23:00-07:00", utc(2026, 1, 11, 6, 59), true, utc(2026, 1, 11, 23, 0),
         utc(2026, 1, 11, 7, 0)},
        {"at its end", "UTC", "23:00-07:00", utc(2026, 1, 11, 7, 0), false, utc(2026, 1, 11, 23, 0), std::nullopt},
        {"between two windows", "UTC", "08:00-09:00, 20:00-21:00", utc(2026, 1, 10, 12, 0), false,
         utc(2026, 1, 10, 20, 0), std::nullopt},
        {"after the last one of the day", "UTC", "08:00-09:00, 20:00-21:00", utc(2026, 1, 10, 22, 0), false,
         utc(2026, 1, 11, 8, 0), std::nullopt},
        {"touching windows end together", "UTC", "08:00-12:00, 12:00-13:00", utc(2026, 1, 10, 9, 0), true,
         utc(2026, 1, 11, 8, 0), utc(2026, 1, 10, 13, 0)},
        {"touching across midnight", "UTC", "22:00-00:00, 00:00-02:00", utc(2026, 1, 10, 23, 0), true,
         utc(2026, 1, 11, 22, 0), utc(2026, 1, 11, 2, 0)},
        {"in another zone", "Asia/Taipei", "23:00-07:00", utc(2026, 1, 10, 14, 0), false, utc(2026, 1, 10, 15, 0),
         std::nullopt},
        // Berlin: summer time begins on 2026-03-29, 02:00 CET becoming 03:00 CEST (01:00 UTC).
        {"a start in the skipped hour is its first minute after", "Europe/Berlin", "02:30-04:00",
         utc(2026, 3, 28, 23, 0), false, utc(2026, 3, 29, 1, 0), std::nullopt},
        {"inside right after the skipped hour", "Europe/Berlin", "02:30-04:00", utc(2026, 3, 29, 1, 0), true,
         utc(2026, 3, 30, 0, 30), utc(2026, 3, 29, 2, 0)},
        {"a window over the change is an hour shorter", "Europe/Berlin", "01:00-05:00", utc(2026, 3, 29, 0, 30),
         true, utc(2026, 3, 29, 23, 0), utc(2026, 3, 29, 3, 0)},
        {"a window wholly in the skipped hour waits a day", "Europe/Berlin", "02:10-02:40",
         utc(2026, 3, 28, 23, 0), false, utc(2026, 3, 30, 0, 10), std::nullopt},
        {"a night window over the change", "Europe/Berlin", "23:00-07:00", utc(2026, 3, 28, 21, 0), false,
         utc(2026, 3, 28, 22, 0), std::nullopt},
        {"and its end in summer time", "Europe/Berlin", "23:00-07:00", utc(2026, 3, 28, 22, 0), true,
         utc(2026, 3, 29, 21, 0), utc(2026, 3, 29, 5, 0)},
        // Summer time ends on 2026-10-25, 03:00 CEST becoming 02:00 CET (01:00 UTC): 02:30 comes twice.
        {"a start in the repeated hour is its first reading", "Europe/Berlin", "02:30-05:00",
         utc(2026, 10, 24, 22, 0), false, utc(2026, 10, 25, 0, 30), std::nullopt},
        {"a window over it is an hour longer", "Europe/Berlin", "02:30-05:00", utc(2026, 10, 25, 0, 30), true,
         utc(2026, 10, 26, 1, 30), utc(2026, 10, 25, 4, 0)},
    };
    for (const ScheduleRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the hours are read or asked, and alive for this row only, so each row is
        // answered in its own zone.
        const ZoneForTest zone(row.zone);
        const EarnHours hours = EarnHours::parse(row.hours);
        EXPECT_EQ(hours.inside(row.at), row.inside);
        EXPECT_EQ(hours.next_start(row.at), row.next_start);
        EXPECT_EQ(hours.next_end(row.at), row.next_end);
    }
}

TEST(EarnHoursSetting, TheBridgeKeepsWhatItReadAndRefusesTheRestWithOneLineSavingNothing) {
    // Declared outside the block, so the folder outlives the first Api and the second one opens
    // the same settings.
    testing::TempFolder home;
    {
        Api api(testing::quiet_api_context(home));
        // The bridge returns the kept form and not the typed one, so the caller can show exactly
        // what was stored.
        EXPECT_EQ(api.set_earn_hours(" ２３：００－０７：００ ,12:00-13:00"), "23:00-07:00, 12:00-13:00");
        // Counted after the good value is set, so the check below sees only what the refusal adds.
        const std::size_t lines = api.get_logs().size();
        // The refusal reaches the user twice, as an exception to the caller and as one log line
        // naming the faulty window.
        EXPECT_THROW(api.set_earn_hours("25:00-01:00"), std::invalid_argument);
        ASSERT_EQ(api.get_logs().size(), lines + 1);
        EXPECT_NE(api.get_logs().back().find("⚠️ 無法讀取掉寶時段，未儲存：「25:00-01:00」的小時須在 00 到 23 之間"),
                  std::string::npos)
            << api.get_logs().back();
        // The earlier hours must survive a refused change, so the text has to be parsed before
        // anything is replaced.
        EXPECT_EQ(api.earn_hours(), "23:00-07:00, 12:00-13:00");
    }
    // The first Api is gone by now, so this one can know the hours only from what was saved in the
    // folder.
    Api again(testing::quiet_api_context(home));
    EXPECT_EQ(again.earn_hours(), "23:00-07:00, 12:00-13:00");
    // Empty text is a valid choice that clears the schedule, not a failed read.
    EXPECT_EQ(again.set_earn_hours(""), "") << "always again";
}

}  // namespace
}  // namespace lumbrake
