#pragma once

#include <cstdint>

void ReadCommand();
void ShowRecord(std::int16_t recordNumber);
