#pragma once

void OpenCommand();
