// The window program `vaultlens`: an optional first argument names a container to open.
#include "ui/vaultlens_app.h"

wxIMPLEMENT_APP(VaultlensApp);
