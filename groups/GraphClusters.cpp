/*
 * Groups crawl keywords by community detection on their suggestion graph. ClusterByGraph numbers
 * each distinct keyword or parent by first appearance. It turns links into undirected edges with
 * no duplicates or self-loops, and passes them with node degrees to leiden. leiden wraps igraph's
 * Leiden call, holding the vectors and the graph in RAII holders. The returned membership is
 * regrouped into clusters, sorted by size, and each is named after its member with the most edges
 * inside it. Ties break on first appearance, and the fixed seed makes runs repeat.
 */
#include "GraphClusters.h"

#include <igraph.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace lanzhou {

namespace {

// igraph's own vectors, freed on every path.
struct IntVector {
    // A failed init throws. Copying is deleted so each igraph vector is destroyed exactly once.
    igraph_vector_int_t v;
    explicit IntVector(igraph_integer_t size) {
        if (igraph_vector_int_init(&v, size) != IGRAPH_SUCCESS)
            throw std::runtime_error("igraph: out of memory");
    }
    ~IntVector() { igraph_vector_int_destroy(&v); }
    IntVector(const IntVector&) = delete;
    IntVector& operator=(const IntVector&) = delete;
};

struct RealVector {
    igraph_vector_t v;
    explicit RealVector(igraph_integer_t size) {
        if (igraph_vector_init(&v, size) != IGRAPH_SUCCESS)
            throw std::runtime_error("igraph: out of memory");
    }
    ~RealVector() { igraph_vector_destroy(&v); }
    RealVector(const RealVector&) = delete;
    RealVector& operator=(const RealVector&) = delete;
};

// The graph is built from edges as a flat endpoint list; it is undirected, so an edge's two ends
// may come in either order.
struct Graph {
    igraph_t g;
    Graph(const IntVector& edges, igraph_integer_t nodes) {
        if (igraph_create(&g, &edges.v, nodes, IGRAPH_UNDIRECTED) != IGRAPH_SUCCESS)
            throw std::runtime_error("igraph: cannot make the graph");
    }
    ~Graph() { igraph_destroy(&g); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
};

// Community of every node by Leiden with the modularity objective: node weights are degrees and
// the resolution 1 / (2 m), as igraph's documentation gives for modularity.
std::vector<igraph_integer_t> leiden(const std::vector<std::pair<uint32_t, uint32_t>>& edges,
                                     size_t nodes, const std::vector<uint32_t>& degree) {
    // Errors come back as codes; igraph's default would abort the program.
    igraph_set_error_handler(igraph_error_handler_ignore);
    // A fixed seed: the same crawl must give the same clusters.
    igraph_rng_seed(igraph_rng_default(), 20261213);
    // Two entries per edge, so the edge at index i sits at positions 2i and 2i + 1.
    IntVector list(static_cast<igraph_integer_t>(edges.size() * 2));
    for (size_t i = 0; i < edges.size(); ++i) {
        VECTOR(list.v)[2 * i] = edges[i].first;
        VECTOR(list.v)[2 * i + 1] = edges[i].second;
    }
    Graph graph(list, static_cast<igraph_integer_t>(nodes));
    // With node weights equal to degrees, a resolution of 1 / (2m) gives modularity. For example,
    // 3 edges give 1/6.
    RealVector weights(static_cast<igraph_integer_t>(nodes));
    for (size_t i = 0; i < nodes; ++i)
        VECTOR(weights.v)[i] = degree[i];
    IntVector membership(static_cast<igraph_integer_t>(nodes));
    igraph_integer_t clusters = 0;
    igraph_real_t quality = 0;
    // The caller only calls this with at least one edge, so the division never has a zero
    // denominator.
    const double resolution = 1.0 / (2.0 * static_cast<double>(edges.size()));
    // A negative iteration count runs until no node moves any more.
    if (igraph_community_leiden(&graph.g, nullptr, &weights.v, resolution, 0.01, false, -1,
                                &membership.v, &clusters, &quality) != IGRAPH_SUCCESS)
        throw std::runtime_error("igraph: community detection failed");
    std::vector<igraph_integer_t> out(nodes);
    for (size_t i = 0; i < nodes; ++i)
        out[i] = VECTOR(membership.v)[i];
    return out;
}

} // namespace

std::vector<KeywordCluster> ClusterByGraph(const std::vector<CrawlLink>& links) {
    // Nodes numbered in the order the links name them: that order breaks every tie below.
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<std::string_view> names;
    // Keys and names are views into the links' Texts, so links must outlive this function's maps
    // until names are copied into Text below.
    const auto node = [&](const Text& keyword) {
        const auto [at, added] = ids.emplace(keyword, static_cast<uint32_t>(names.size()));
        if (added)
            names.push_back(keyword);
        return at->second;
    };
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    std::unordered_set<uint64_t> seen;
    for (const CrawlLink& link : links) {
        // The parent is numbered before the keyword. An empty parent makes no node and no edge,
        // but the keyword still becomes a node and so a cluster of its own.
        const uint32_t parent = link.parent.empty() ? 0 : node(link.parent);
        const uint32_t keyword = node(link.keyword);
        // A link from a keyword to itself adds a node but no edge.
        if (link.parent.empty() || parent == keyword)
            continue;
        // A keyword suggested twice for one parent is one tie.
        const uint64_t key = uint64_t{std::min(parent, keyword)} << 32 | std::max(parent, keyword);
        if (seen.insert(key).second)
            edges.emplace_back(parent, keyword);
    }
    const size_t nodes = names.size();
    if (nodes == 0)
        return {};
    std::vector<uint32_t> degree(nodes, 0);
    for (const auto& [a, b] : edges) {
        ++degree[a];
        ++degree[b];
    }
    std::vector<igraph_integer_t> community(nodes);
    // With no edges every node is its own community, and leiden is skipped, since its resolution
    // would divide by zero.
    if (edges.empty())
        std::iota(community.begin(), community.end(), 0);
    else
        community = leiden(edges, nodes, degree);

    // Clusters numbered by their first member.
    std::unordered_map<igraph_integer_t, size_t> clusterOf;
    std::vector<std::vector<uint32_t>> members;
    // Clusters are indexed by their first node, and each cluster's members are kept in node order.
    for (uint32_t i = 0; i < nodes; ++i) {
        const auto [at, added] = clusterOf.emplace(community[i], members.size());
        if (added)
            members.emplace_back();
        members[at->second].push_back(i);
    }
    // Counts only the edges whose two ends share a community.
    std::vector<uint32_t> inside(nodes, 0);
    for (const auto& [a, b] : edges)
        if (community[a] == community[b]) {
            ++inside[a];
            ++inside[b];
        }
    std::vector<size_t> order(members.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps the first-member order among clusters of equal size.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });
    std::vector<KeywordCluster> clusters;
    clusters.reserve(order.size());
    for (const size_t c : order) {
        KeywordCluster cluster;
        // The strict > keeps the earliest node among equal counts: with inside counts 2, 3, 3 the
        // second member is chosen.
        uint32_t best = members[c].front();
        for (const uint32_t i : members[c]) {
            if (inside[i] > inside[best])
                best = i;
            cluster.keywords.emplace_back(names[i]);
        }
        cluster.name = Text(names[best]);
        clusters.push_back(std::move(cluster));
    }
    return clusters;
}

} // namespace lanzhou
