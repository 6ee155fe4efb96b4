#pragma once
void plat_tick();
