// korvel-vocoder: the vocoder's desktop program.
#include "gui/app.h"

int main() { app_main(); }
