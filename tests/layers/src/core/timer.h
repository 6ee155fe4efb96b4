#pragma once
void timer_tick();
