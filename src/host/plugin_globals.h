// The plug-in's globals as they are when the host's handle is first made.
#pragma once

#include "protocol/host/plugin_protocol.h"

ImportGlobals DefaultGlobals();
