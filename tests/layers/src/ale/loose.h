#pragma once
int ale_loose();
