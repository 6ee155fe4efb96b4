#pragma once
int aqc_fields();
