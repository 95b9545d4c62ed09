// Installs the parameter-set library's colour hooks and decoder-configuration builder (at library load).
#pragma once

void mvInstallParameterSetServices();
