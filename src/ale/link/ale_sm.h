// The link state machine: for every event of the ALE protocol, what to
// transmit, which timer to start and which link state comes next. It runs
// only inside ale_dispatch_event (ale_ctrl.h), one event at a time, under
// the controller's lock, on the thread that raised the event.
#pragma once

// Handles one AleEventId.
void ale_state_machine(int event);
