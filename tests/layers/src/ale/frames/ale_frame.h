#pragma once
void ale_rx_frame_event(int event);
