#include "ui/ui_rule.h"

#include "ale/coding/ale_frame_mode.h"
#include "ale/link/ale_ctrl.h"
#include "core/ale_events.h"
#include "core/db.h"

std::optional<bool> ui_rule_state(UpdateRule rule) {
    switch (rule) {
        case UpdateRule::None:
        case UpdateRule::Always: return std::nullopt;
        case UpdateRule::Idle: return ale_is_idle();
        case UpdateRule::Group: return db_aqc_mode() != 1 && ale_is_idle();
        case UpdateRule::Linked: return ale_is_linked();
        case UpdateRule::LinkedQuiet: return ale_is_linked_quiet();
        case UpdateRule::AqcLinked: return ale_is_linked() && ale_frame_mode() == FRAME_ALTERNATE;
        case UpdateRule::Scanning: return db_get_scanning() == 1;
        case UpdateRule::NotScanning: return db_get_scanning() == 0;
        case UpdateRule::Modem: return db_get_modem_use() != 0;
    }
    return std::nullopt;
}
