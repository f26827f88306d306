namespace veldrin::cmd {}
