// Installs the hooks through which the lower rooms of the link protocol
// reach the rooms above them (ale/coding/ale_room_hooks.h). Called once at
// start-up, before the threads that use the link protocol run.
#pragma once

void ale_install_room_hooks();
