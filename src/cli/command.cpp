namespace veldrin::cli {}
