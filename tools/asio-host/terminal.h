// Whether standard output is a terminal, where progress is redrawn in place.
#pragma once

namespace zelvo::tools {

bool standardOutputIsTerminal();

}  // namespace zelvo::tools
