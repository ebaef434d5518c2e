#include "src/host/render_pass.h"

// Until the paint engine is wired in, an import cannot render.
int16_t RenderPass(ImportGlobals& /*globals*/) { return resultHostLacksService; }
