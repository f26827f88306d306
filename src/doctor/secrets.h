#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doctor/report.h"
#include "shell/build_info.h"
#include "util/context.h"

namespace veldrin::doctor {

/// The display form of a secret: empty stays empty, revealed stays whole; otherwise up to 8 bytes
/// become as many "*" and longer ones keep their first and last 4 bytes around "…".
std::string MaskSecret(std::string_view secret, bool reveal);

/// The active site, its source, URLs, overrides, unavailable commands, gateway and saved choice.
std::vector<ReportRow> DoctorSiteSection();
/// The login: one row without a token; else the token rows, the refresh token (revealed only)
/// and the online check.
std::vector<ReportRow> DoctorCredentials(const shell::BuildInfo& build, bool reveal,
                                         const util::Context& ctx);
/// One masked row per secret-bearing variable that is set and not empty.
std::vector<ReportRow> DoctorSecretEnvRows(bool reveal);
/// The online check's row: skipped unless the build signs in with OAuth and secrets are
/// revealed; else one API-key request of at most 15 seconds.
ReportRow DoctorOnlineTokenCheck(const shell::BuildInfo& build, bool reveal,
                                 const util::Context& ctx);

}  // namespace veldrin::doctor
