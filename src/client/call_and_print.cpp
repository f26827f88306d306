#include "client/call_and_print.h"

#include "settings/settings.h"
#include "shell/printer.h"

namespace veldrin::client {

util::Status CallAndPrint(const util::Context& ctx, std::ostream& out, std::ostream& err,
                          const std::string& method, const std::string& path, const JSONBody& body,
                          std::string_view what) {
  util::RawJSON reply;
  if (auto st = APIDo(ctx, method, path, body, &reply); !st) {
    return util::Wrap(st.error(), std::string(what));
  }
  shell::PrintResultTo(out, err, settings::Settings().output_mode, reply);
  return {};
}

}  // namespace veldrin::client
