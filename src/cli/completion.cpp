#include <algorithm>
#include <ostream>

#include "cli/command.h"
#include "cli/detail.h"
#include "util/strings.h"

namespace veldrin::cli::detail {
namespace {

// The last line of the callback's output tells the script what to do besides the candidates.
constexpr int kDirectiveDefault = 0;     // the shell may complete file names
constexpr int kDirectiveError = 1;       // offer nothing at all
constexpr int kDirectiveNoFileComp = 4;  // offer the candidates only

// The program name as a shell function name.
std::string FunctionName(const std::string& program) {
  std::string out = "__";
  for (const char c : program) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += plain ? c : '_';
  }
  return out + "_complete";
}

// The program name inside single quotes, for the shells of the POSIX family and PowerShell alike.
std::string SingleQuoted(const std::string& text, const std::string& quote_escape) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += quote_escape;
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string Placeholders(std::string text, const std::string& program) {
  const auto replace = [&text](const std::string& key, const std::string& value) {
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos)) {
      text.replace(pos, key.size(), value);
      pos += value.size();
    }
  };
  replace("@FUNC@", FunctionName(program));
  replace("@PROG_SH@", SingleQuoted(program, "'\\''"));
  replace("@PROG_PS@", SingleQuoted(program, "''"));
  replace("@PROG@", program);
  return text;
}

const char* const kBashScript = R"SCRIPT(# bash completion for @PROG@
#
# Load it in this shell with:  source <(@PROG@ completion bash)

@FUNC@() {
    local -a words=()
    local i w glue=0
    # Bash splits "--flag=value" at "="; put the pieces together again so that the program sees
    # the words as they were typed.
    for (( i = 1; i <= COMP_CWORD; i++ )); do
        w=${COMP_WORDS[i]}
        if [[ $w == "=" && ${#words[@]} -gt 0 ]]; then
            words[${#words[@]}-1]+="="
            glue=1
        elif (( glue )); then
            words[${#words[@]}-1]+="$w"
            glue=0
        else
            words+=("$w")
        fi
    done
    (( ${#words[@]} > 0 )) || words=("")

    local out
    out=$(@PROG_SH@ __complete "${words[@]}" 2>/dev/null) || return 0
    local -a lines=()
    mapfile -t lines <<< "$out"
    local n=${#lines[@]}
    (( n > 0 )) || return 0
    local directive=${lines[n-1]}
    [[ $directive == :* ]] || return 0
    directive=${directive#:}

    COMPREPLY=()
    if [[ $directive == 1 ]]; then
        compopt +o default 2>/dev/null
        return 0
    fi
    local line
    for line in "${lines[@]:0:n-1}"; do
        [[ -n $line ]] && COMPREPLY+=("${line%%$'\t'*}")
    done
    if [[ $directive == 4 ]]; then
        compopt +o default 2>/dev/null
    fi
    return 0
}

complete -o default -F @FUNC@ @PROG_SH@
)SCRIPT";

const char* const kZshScript = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
#
# Load it in this shell with:  source <(@PROG@ completion zsh)
# (completion must be on: autoload -U compinit && compinit), or save it as "_@PROG@" in a folder
# of $fpath.

@FUNC@() {
    local out directive line name desc
    local -a lines cands
    out=$(@PROG_SH@ __complete "${(@)words[2,CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    (( ${#lines} > 0 )) || return 1
    directive=${lines[-1]}
    [[ $directive == :* ]] || return 1
    directive=${directive#:}
    [[ $directive == 1 ]] && return 1
    for line in "${(@)lines[1,-2]}"; do
        [[ -n $line ]] || continue
        name=${line%%$'\t'*}
        desc=
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        cands+=("${name//:/\\:}${desc:+:$desc}")
    done
    if (( ${#cands} > 0 )); then
        _describe -t values '@PROG@' cands
        return
    fi
    [[ $directive == 4 ]] && return 1
    _files
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    @FUNC@ "$@"
else
    compdef @FUNC@ @PROG_SH@
fi
)SCRIPT";

const char* const kFishScript = R"SCRIPT(# fish completion for @PROG@
#
# Load it in this shell with:  @PROG@ completion fish | source

function @FUNC@
    set -l typed (commandline -opc)
    set -e typed[1]
    set -l current (commandline -ct)
    set -l out (@PROG_SH@ __complete $typed $current 2>/dev/null)
    or return
    test (count $out) -gt 0; or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    test "$directive" = 1; and return
    for line in $out
        test -n "$line"; and printf '%s\n' $line
    end
    if test (count $out) -eq 0; and test "$directive" = 0
        __fish_complete_path $current
    end
end

complete -c @PROG_SH@ -f -a '(@FUNC@)'
)SCRIPT";

const char* const kPowerShellScript = R"SCRIPT(# powershell completion for @PROG@
#
# Load it in this shell with:  @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName @PROG_PS@ -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)
    $typed = @()
    foreach ($element in ($CommandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.EndOffset -ge $CursorPosition) { break }
        $typed += $element.ToString()
    }
    $current = $WordToComplete
    # Older PowerShell drops empty arguments on their way to a program.
    if ($current -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $current = '""' }
    $out = @(& @PROG_PS@ '__complete' @typed $current 2>$null)
    if ($out.Count -eq 0) { return }
    $directive = "$($out[-1])".TrimStart(':')
    if ($directive -eq '1') { return }
    $out | Select-Object -First ($out.Count - 1) | Where-Object { $_ -ne '' } | ForEach-Object {
        $parts = "$_" -split "`t", 2
        $tip = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $parts[0] }
        [System.Management.Automation.CompletionResult]::new($parts[0], $parts[0], 'ParameterValue', $tip)
    }
}
)SCRIPT";

struct Shell {
  const char* name;
  const char* title;
  const char* script;
  const char* load;
};

const Shell kShells[] = {
    {"bash", "Bash", kBashScript,
     "  source <(@PROG@ completion bash)\n"
     "  To load it in every new shell, add that line to ~/.bashrc, or save the script once:\n"
     "  @PROG@ completion bash > ~/.local/share/bash-completion/completions/@PROG@\n"},
    {"zsh", "Zsh", kZshScript,
     "  source <(@PROG@ completion zsh)\n"
     "  Completion must be switched on first (autoload -U compinit && compinit in ~/.zshrc).\n"
     "  To load it in every new shell, save the script in a folder of $fpath:\n"
     "  @PROG@ completion zsh > \"${fpath[1]}/_@PROG@\"\n"},
    {"fish", "Fish", kFishScript,
     "  @PROG@ completion fish | source\n"
     "  To load it in every new shell, save the script once:\n"
     "  @PROG@ completion fish > ~/.config/fish/completions/@PROG@.fish\n"},
    {"powershell", "PowerShell", kPowerShellScript,
     "  @PROG@ completion powershell | Out-String | Invoke-Expression\n"
     "  To load it in every new shell, add that line to your PowerShell profile.\n"},
};

void Candidate(std::ostream& out, const std::string& name, const std::string& desc) {
  // One candidate per line: a line end or tab inside a description would break the format.
  std::string clean = desc.substr(0, desc.find('\n'));
  std::replace(clean.begin(), clean.end(), '\t', ' ');
  out << name;
  if (!clean.empty()) out << '\t' << clean;
  out << '\n';
}

int Complete(Command& root, const Args& words, std::ostream& out) {
  const std::string partial = words.empty() ? "" : words.back();
  const Args typed = words.empty() ? Args{} : Args(words.begin(), words.end() - 1);
  const Walk walk = WalkCommands(root, typed);
  Command& cmd = *walk.cmd;
  if (cmd.disable_flag_parsing) return kDirectiveNoFileComp;

  // Whether the words left for the command hold a positional word, whether "--" ended the flags,
  // and whether the last word is a flag waiting for its value.
  const FlagScope scope(cmd);
  bool terminated = walk.hit_terminator;
  bool positional_seen = terminated;
  bool value_expected = false;
  for (size_t i = 0; i < walk.rest.size() && !terminated; ++i) {
    const std::string& word = walk.rest[i];
    if (word == "--") {
      terminated = positional_seen = true;
    } else if (word.size() < 2 || word[0] != '-') {
      positional_seen = true;
    } else if (TakesNextWord(word, scope)) {
      value_expected = i + 1 == walk.rest.size();
      ++i;
    }
  }
  if (value_expected) return kDirectiveDefault;

  if (!terminated && partial.starts_with("-")) {
    if (partial.starts_with("--") && partial.find('=') != std::string::npos)
      return kDirectiveDefault;
    for (const Flag* flag : scope.All()) {
      if (flag->hidden) continue;
      if (("--" + flag->name).starts_with(partial)) Candidate(out, "--" + flag->name, flag->usage);
      if (!flag->shorthand.empty() && !partial.starts_with("--") &&
          ("-" + flag->shorthand).starts_with(partial)) {
        Candidate(out, "-" + flag->shorthand, flag->usage);
      }
    }
    return kDirectiveNoFileComp;
  }

  if (!cmd.HasSubcommands()) return kDirectiveDefault;
  if (positional_seen) {
    // Past a word that names no subcommand: a group without action has nothing to offer.
    return cmd.Runnable() ? kDirectiveDefault : kDirectiveError;
  }
  for (const Command* child : cmd.Commands()) {
    if (child->hidden || !child->Name().starts_with(partial)) continue;
    Candidate(out, child->Name(), child->short_desc);
  }
  return cmd.Runnable() ? kDirectiveDefault : kDirectiveNoFileComp;
}

bool HasChildNamed(const Command& parent, const std::string& name) {
  const auto children = parent.Commands();
  return std::any_of(children.begin(), children.end(),
                     [&](const Command* c) { return c->Name() == name; });
}

}  // namespace

void WriteCompletions(Command& root, const Args& words, std::ostream& out) {
  const int directive = Complete(root, words, out);
  out << ':' << directive << '\n' << std::flush;
}

void AddCompletionCommands(Command& root) {
  const std::string program = root.Name();
  if (!HasChildNamed(root, "completion")) {
    std::string long_desc =
        "Write the script that lets a shell complete the commands and flags of " + program +
        " to standard output.\n";
    for (const Shell& shell : kShells) {
      long_desc += std::string("\n") + shell.title + ":\n" + Placeholders(shell.load, program);
    }
    auto group = std::make_unique<Command>("completion",
                                           "Generate the completion script for a shell", long_desc);
    for (const Shell& shell : kShells) {
      auto sub = std::make_unique<Command>(
          shell.name, std::string("Generate the completion script for ") + shell.name,
          std::string("Write the completion script of ") + program + " for " + shell.name +
              " to standard output. Load it in this shell with:\n\n" +
              Placeholders(shell.load, program));
      sub->args = NoArgs();
      sub->run = [script = shell.script](Command& cmd, const Args&,
                                         const RunContext&) -> util::Status {
        cmd.OutOrStdout() << Placeholders(script, cmd.Root().Name()) << std::flush;
        return {};
      };
      group->AddCommand(std::move(sub));
    }
    root.AddCommand(std::move(group));
  }
  if (!HasChildNamed(root, kCompleteCommand)) {
    auto callback =
        std::make_unique<Command>(std::string(kCompleteCommand) + " [words...] <partial word>",
                                  "List the completion candidates of a partial command line");
    callback->hidden = true;
    callback->disable_flag_parsing = true;
    callback->run = [](Command& cmd, const Args& args, const RunContext&) -> util::Status {
      WriteCompletions(cmd.Root(), args, cmd.OutOrStdout());
      return {};
    };
    root.AddCommand(std::move(callback));
  }
}

}  // namespace veldrin::cli::detail
