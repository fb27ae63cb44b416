#pragma once

namespace plumewise::agents::evals::evaluation {

/// How an optimisation gate turns a trial's check results into one number: all or nothing
/// (`Hard`), the share of required checks passed (`Soft`), or a weighted blend of the two.
class GateMetric {
public:
    enum class Kind { Hard, Soft, Mixed };

    static GateMetric hard() { return GateMetric(Kind::Hard, 0); }
    static GateMetric soft() { return GateMetric(Kind::Soft, 0); }
    /// `hard_weight` is kept as given; the score clamps it.
    static GateMetric mixed(double hard_weight) { return GateMetric(Kind::Mixed, hard_weight); }

    Kind kind() const { return kind_; }
    /// The weight of the Hard score; meaningful for Mixed only.
    double hard_weight() const { return hard_weight_; }

    bool operator==(const GateMetric&) const = default;

private:
    GateMetric(Kind kind, double hard_weight) : kind_(kind), hard_weight_(hard_weight) {}

    Kind kind_;
    double hard_weight_;
};

}  // namespace plumewise::agents::evals::evaluation
