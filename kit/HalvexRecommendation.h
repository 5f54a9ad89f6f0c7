#pragma once

#include <string>

namespace halvex {

// Where a recommendation's picture lives: a resource of the application, or
// a PNG file in the kit's resource bundle.
enum class HalvexRecommendationArtworkBundle { application, halvexKit };

// One validated recommendation of another of the maker's products; only
// make() builds one.
class HalvexRecommendation {
public:
    // Throws HalvexError (invalid) with the first rule the fields break.
    static HalvexRecommendation make(std::string id, std::string title, std::string summary,
                                     std::string imageResourceName, std::string url,
                                     HalvexRecommendationArtworkBundle artworkBundle);

    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::string& summary() const { return summary_; }
    const std::string& imageResourceName() const { return imageResourceName_; }
    HalvexRecommendationArtworkBundle artworkBundle() const { return artworkBundle_; }
    const std::string& url() const { return url_; }

    friend bool operator==(const HalvexRecommendation&, const HalvexRecommendation&) = default;

private:
    HalvexRecommendation() = default;

    std::string id_;
    std::string title_;
    std::string summary_;
    std::string imageResourceName_;
    HalvexRecommendationArtworkBundle artworkBundle_ = HalvexRecommendationArtworkBundle::halvexKit;
    std::string url_;
};

} // namespace halvex
