#include "radio/cat_line_support.h"

#include "core/db.h"
#include "radio/radio.h"

void cat_line_channel(int n, int hz) {
    ChannelRecord ch = *db_channel(n);
    ch.in_use = 1;
    ch.permission = kPermTxRx;
    ch.rx_freq = ch.tx_freq = hz;
    ch.rx_mode = ch.tx_mode = 1;
    ch.attn = 0;
    ch.antenna = 0;
    ch.atu = 0;
    db_put_channel(&ch, n);
}

void cat_line_attach(int port_number, const std::string& path, std::unique_ptr<SerialPort> port, int model) {
    plat_serial_set_device(port_number, path);
    radio_replace_port(RADIO_PORT_CAT, std::move(port));
    StationConfig& cfg = *db_config();
    cfg.radio_model = model;
    cfg.radio_port = port_number;
    cfg.rts_ptt = 0;
    cfg.dtr_ptt = 0;
    cat_line_channel(1, 7102000);
    cat_line_channel(2, 10145000);
    db_select_channel(1);
}

void cat_line_detach(int port_number) {
    radio_cat_port().set_port_open(false);
    plat_serial_set_device(port_number, "");
}
