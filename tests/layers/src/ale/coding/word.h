#pragma once
int ale_word_bits();
