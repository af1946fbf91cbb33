#pragma once

// The product's fixed texts, shared by the About panel, the menu and the information text.
// The maker has no web site yet: the addresses are placeholders on a reserved example domain.
namespace Orv::ProductInfo
{
inline constexpr const char* makerName = "Orvalyn";
inline constexpr const char* productName = "TARVEX";
inline constexpr const char* versionText = "3.2.0";
inline constexpr const char* buildNumber = "578";

inline constexpr const char* homePageAddress = "https://www.orvalyn.example/";
inline constexpr const char* updatesPageAddress = "https://www.orvalyn.example/updates";
inline constexpr const char* manualSiteAddress = "https://www.orvalyn.example"; // scheme and host only
} // namespace Orv::ProductInfo
