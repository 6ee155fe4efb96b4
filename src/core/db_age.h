// Ageing of the stations and link-quality cells by the minutes the station
// was off (start-up catch-up).
#pragma once

// Ages by the whole minutes since the stored time of the last ageing, at
// most the LQA timeout. A stored time in the future ages nothing.
void db_age_since_save();
// Adds n minutes (n >= 0) to every age that has a value: stations in use
// and their cells of channels 1..256. Drops and resets nothing. Raises the
// clock age by n and stores now as the time of the last ageing.
void db_age_by_minutes(int n);
