#pragma once

#include <ostream>

#include "convert/converter_arguments.h"
#include "settings/settings.h"

namespace orvex {

// Converts the inputs into the outputs, all of them from one pass over the inputs; returns the
// exit status: 0 when solutions were written and every output is in place (all committed
// together), 1 otherwise with the reason on `err` and no output left. An output that is the
// same file as an input (the settings files read included) or another output is refused before
// anything is read; a part of a split output, as far as its name is known then, otherwise when
// it is opened. SIGINT, SIGTERM, SIGHUP and SIGPIPE stop the conversion. `progress` is where
// the progress line goes, null for none. The summary goes to `out`; when it cannot be written
// (a closed pipe), the outputs stay in place and the status is 1.
int run_conversion(const ConverterOptions& options, const Settings& settings, std::ostream& out,
                   std::ostream& err, std::ostream* progress);

}  // namespace orvex
