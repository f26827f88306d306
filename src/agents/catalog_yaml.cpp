// The one adapter of yaml-cpp: its exceptions end here, and a document that does not decode is
// simply unusable.
#include <yaml-cpp/yaml.h>

#include <exception>
#include <set>
#include <utility>

#include "agents/catalog_load.h"
#include "settings/log.h"

namespace veldrin::agents {
namespace {

// A value of the wrong shape or a repeated key; thrown and caught within this file only.
struct NotDecodable {};

using Entries = std::vector<std::pair<std::string, YAML::Node>>;

// The members of a mapping in document order; null or absent reads as an empty mapping. yaml-cpp
// keeps every member of a mapping that repeats a key, where YAML says keys are unique, so a
// repeated key makes the document undecodable instead of letting one of the values win quietly.
Entries MapEntries(const YAML::Node& node) {
  Entries entries;
  // The undefined check covers a node that is not there at all, which differs in yaml-cpp from one
  // that holds null.
  if (!node.IsDefined() || node.IsNull()) return entries;
  if (!node.IsMap()) throw NotDecodable{};
  std::set<std::string> seen;
  for (const auto& member : node) {
    const YAML::Node& key = member.first;
    if (!key.IsScalar() && !key.IsNull()) throw NotDecodable{};
    // A null key reads as the empty name, so a null key and a "" key in one mapping count as a
    // repeat. Other scalar keys keep their text: the key 1 becomes "1".
    std::string name = key.IsNull() ? std::string() : key.Scalar();
    // insert reports false in its second member when the name was already there.
    if (!seen.insert(name).second) throw NotDecodable{};
    entries.emplace_back(std::move(name), member.second);
  }
  return entries;
}

// Gives the scalar's text without interpreting its type, so an unquoted 1.10 stays "1.10" and does
// not become the number 1.1. Null reads as empty, the same as an absent key; a list or mapping
// rejects the document.
std::string Text(const YAML::Node& node) {
  if (node.IsNull()) return "";
  if (!node.IsScalar()) throw NotDecodable{};
  return node.Scalar();
}

bool Flag(const YAML::Node& node) {
  if (node.IsNull()) return false;
  if (!node.IsScalar()) throw NotDecodable{};
  // Text that is no boolean makes yaml-cpp throw its own conversion error, which DecodeCatalog
  // catches like NotDecodable.
  return node.as<bool>();
}

// Null gives 0, which is also what AgentCatalogue starts with, so "version:" without a value is
// treated like a document with no version.
int64_t Number(const YAML::Node& node) {
  if (node.IsNull()) return 0;
  if (!node.IsScalar()) throw NotDecodable{};
  return node.as<int64_t>();
}

// Null reads as an empty list, and any other non-sequence is refused. An exception from read for a
// single element abandons the whole document, not just that element. T must be named by the caller
// because it cannot be deduced from the reader.
template <typename T, typename Read>
std::vector<T> List(const YAML::Node& node, Read read) {
  std::vector<T> out;
  if (node.IsNull()) return out;
  if (!node.IsSequence()) throw NotDecodable{};
  for (const auto& element : node) out.push_back(read(element));
  return out;
}

std::vector<std::string> TextList(const YAML::Node& node) { return List<std::string>(node, Text); }

std::map<std::string, std::string> TextMap(const YAML::Node& node) {
  std::map<std::string, std::string> out;
  // MapEntries has already refused repeated keys, so no assignment overwrites an earlier one. The
  // resulting map is sorted by name, and document order is lost.
  for (const auto& [key, value] : MapEntries(node)) out[key] = Text(value);
  return out;
}

// As in the other readers here, keys may come in any order, an absent key leaves the member's
// default, and an unknown key is ignored without looking at its value. A repeated unknown key
// still rejects the document, since MapEntries checks names before they are compared.
AgentRuntime ReadRuntime(const YAML::Node& node) {
  AgentRuntime r;
  for (const auto& [key, value] : MapEntries(node)) {
    if (key == "package") {
      r.package = Text(value);
    } else if (key == "pinnedVersion") {
      r.pinned_version = Text(value);
    } else if (key == "command") {
      r.command = Text(value);
    } else if (key == "registry") {
      r.registry = Text(value);
    } else if (key == "versionPolicy") {
      // The policy is itself a mapping; a plain scalar here makes the document undecodable.
      for (const auto& [policy_key, policy_value] : MapEntries(value)) {
        if (policy_key == "mode") r.version_policy.mode = Text(policy_value);
      }
    }
  }
  return r;
}

// These three keys also exist directly on an agent in older catalogues. ReadAgent reads those into
// separate members, so the two forms do not overwrite each other before migration.
AgentAuth ReadAuth(const YAML::Node& node) {
  AgentAuth a;
  for (const auto& [key, value] : MapEntries(node)) {
    if (key == "tokenProvider") {
      a.token_provider = Text(value);
    } else if (key == "baseUrlEnv") {
      a.base_url_env = Text(value);
    } else if (key == "apiKeyEnv") {
      a.api_key_env = Text(value);
    }
  }
  return a;
}

// The mode is taken as text and not compared with the known ones. "allowed: []" gives the same
// empty list as leaving the key out, so NormalizeAgent fills in the three standard levels in both
// cases whenever there is a mode.
AgentEffort ReadEffort(const YAML::Node& node) {
  AgentEffort e;
  for (const auto& [key, value] : MapEntries(node)) {
    if (key == "mode") {
      e.mode = Text(value);
    } else if (key == "env") {
      e.env = Text(value);
    } else if (key == "flag") {
      e.flag = Text(value);
    } else if (key == "default") {
      e.default_level = Text(value);
    } else if (key == "allowed") {
      e.allowed = TextList(value);
    }
  }
  return e;
}

// A list element must be a mapping: a bare model name is a scalar and makes the document
// undecodable, while a null element gives a model with default values.
AgentModel ReadModel(const YAML::Node& node) {
  AgentModel m;
  for (const auto& [key, value] : MapEntries(node)) {
    if (key == "id") {
      m.id = Text(value);
    } else if (key == "label") {
      m.label = Text(value);
    } else if (key == "value") {
      m.value = Text(value);
    } else if (key == "provider") {
      m.provider = Text(value);
    } else if (key == "default") {
      m.is_default = Flag(value);
    } else if (key == "small") {
      m.is_small = Flag(value);
    }
  }
  return m;
}

// A provider listed without "enabled" is disabled, because the struct starts with false; the
// entries of DefaultProviders state true.
AgentProvider ReadProvider(const YAML::Node& node) {
  AgentProvider p;
  for (const auto& [key, value] : MapEntries(node)) {
    if (key == "id") {
      p.id = Text(value);
    } else if (key == "baseUrlPath") {
      p.base_url_path = Text(value);
    } else if (key == "protocol") {
      p.protocol = Text(value);
    } else if (key == "enabled") {
      p.enabled = Flag(value);
    } else if (key == "npm") {
      p.npm = Text(value);
    }
  }
  return p;
}

// Reads the current and the older keys side by side whatever the version, because "agents" may
// stand before "version" in the document. Only DecodeCatalog, which knows the version by then,
// decides whether the older fields are moved.
AgentSpec ReadAgent(const YAML::Node& node) {
  AgentSpec s;
  for (const auto& [key, value] : MapEntries(node)) {
    if (key == "kind") {
      s.kind = Text(value);
    } else if (key == "label") {
      s.label = Text(value);
    } else if (key == "runtime") {
      s.runtime = ReadRuntime(value);
    } else if (key == "auth") {
      s.auth = ReadAuth(value);
    } else if (key == "modelFlag") {
      s.model_flag = Text(value);
    } else if (key == "effort") {
      s.effort = ReadEffort(value);
    } else if (key == "models") {
      s.models = List<AgentModel>(value, ReadModel);
      // Separates "models: []", which gives true, from "models:" with no value, which gives false;
      // the vector is empty in both cases. Other shapes have already thrown in List.
      s.has_models = value.IsSequence();
    } else if (key == "smallModel") {
      s.small_model = Text(value);
    } else if (key == "providers") {
      s.providers = List<AgentProvider>(value, ReadProvider);
    } else if (key == "env") {
      s.env = TextMap(value);
    } else if (key == "allowedEnv") {
      s.allowed_env = TextList(value);
    } else if (key == "command") {
      s.command = Text(value);
    } else if (key == "args") {
      s.args = TextList(value);
    } else if (key == "tokenProvider") {
      s.token_provider = Text(value);
    } else if (key == "baseUrlEnv") {
      s.base_url_env = Text(value);
    } else if (key == "apiKeyEnv") {
      s.api_key_env = Text(value);
    } else if (key == "modelEnv") {
      s.model_env = Text(value);
    }
  }
  return s;
}

// The document as written, and whether it holds an "agents" mapping (absent and null do not).
std::pair<AgentCatalogue, bool> ReadDocument(std::string_view yaml) {
  // Malformed YAML throws here. An empty text gives a null root, which has no members, so
  // has_agents stays false and the document is refused later.
  const YAML::Node root = YAML::Load(std::string(yaml));
  AgentCatalogue catalogue;
  bool has_agents = false;
  for (const auto& [key, value] : MapEntries(root)) {
    if (key == "version") {
      catalogue.version = Number(value);
    } else if (key == "defaultAgent") {
      catalogue.default_agent = Text(value);
    } else if (key == "agents") {
      // An agent with nothing under its name still gets an entry of default values, which
      // migration and normalisation then complete.
      for (const auto& [name, agent] : MapEntries(value)) catalogue.agents[name] = ReadAgent(agent);
      // "agents: {}" counts as present, so a catalogue without a single agent can still be usable.
      has_agents = value.IsDefined() && !value.IsNull();
    }
  }
  return {std::move(catalogue), has_agents};
}

}  // namespace

std::optional<AgentCatalogue> DecodeCatalog(std::string_view yaml) {
  std::pair<AgentCatalogue, bool> read;
  try {
    read = ReadDocument(yaml);
  } catch (const NotDecodable&) {
    return std::nullopt;
  } catch (const std::exception&) {  // yaml-cpp's parse and conversion errors among them
    return std::nullopt;
  }
  auto& [catalogue, has_agents] = read;
  if (!has_agents) return std::nullopt;
  // The cast folds the check for negative numbers into the comparisons: -1 becomes
  // 18446744073709551615, is neither below 3 nor equal to 3, and is refused as unsupported.
  const auto version = static_cast<uint64_t>(catalogue.version);
  if (version < 3) {
    // Has to run before NormalizeAgent, which needs the kind. A version 3 document skips it, so an
    // "opencode" agent with no providers keeps an empty list there.
    MigrateLegacyCatalog(catalogue);
    catalogue.version = kCatalogVersion;
  } else if (version != 3) {
    settings::Debugf("agent catalogue: unsupported catalogue version {}", catalogue.version);
    return std::nullopt;
  }
  for (auto& [name, agent] : catalogue.agents) NormalizeAgent(name, agent);
  // catalogue is a structured binding into the pair, not a local variable of its own, so without
  // std::move the return would copy it.
  return std::move(catalogue);
}

}  // namespace veldrin::agents
