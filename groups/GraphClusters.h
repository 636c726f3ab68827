#pragma once

#include "CrawlLinks.h"

#include <vector>

namespace lanzhou {

/// Keywords that the suggestion graph ties together.
struct KeywordCluster {
    /// The member with the most ties inside the cluster (the first one seen among equals).
    Text name;
    /// The members in the order the links first name them.
    std::vector<Text> keywords;
};

/// Clusters of the graph whose nodes are the keywords and parents of `links` and whose edges tie
/// each keyword to its parent, found by Leiden community detection (modularity, a fixed random
/// seed, so the same links give the same clusters). Largest first, a tie in the order of their
/// first member. A keyword tied to nothing is a cluster of its own; no links give none.
std::vector<KeywordCluster> ClusterByGraph(const std::vector<CrawlLink>& links);

} // namespace lanzhou
