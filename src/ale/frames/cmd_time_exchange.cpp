#include "ale/frames/cmd_wait.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_txq.h"
#include "core/ale_time.h"
#include "core/db_age.h"

namespace {
// Forms 0 to 2 travel as protected message words, 3 to 5 in the clear.
constexpr int kLastTaggedForm = 2;
constexpr int kTickMs = 40;
}  // namespace

int cmd_time_exchange_words(const AleTxItem* item, AleWord* words) {
    // The words tell the moment they are on the air: after what is already
    // queued for transmission and one further word period.
    AleTime t;
    ale_time_now(&t);
    ale_time_add_ms(&t, ale_tx_remaining_ms() + kWordPeriodMs);
    const int q = db_time_quality();
    const int month = t.month + 1;
    const int minute_of_day = t.hours * 60 + t.minutes;
    words[0] = kTimeWord1Base + (q << 11) + (t.seconds << 5) + t.milliseconds / kTickMs;
    words[1] = ale_make_word(PRE_DATA, 0, 0, 0) + (month << 16) + (t.day << 11) + minute_of_day;
    words[2] = kTimeWord3;
    const int form = item != nullptr ? ale_item_int(item, 0) : 0;
    for (int i = 0; i < 3; ++i) {
        ale_crc_add_word(words[i]);
        if (form >= 0 && form <= kLastTaggedForm) words[i] = ale_word_with_tag(words[i], TAG_MESSAGE);
    }
    return 3;
}
