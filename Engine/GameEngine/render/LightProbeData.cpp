/*
 * Streams a set of light probes to and from bytes, and blends the probes around a position into
 * one sample. The probes are the corners of linked cells: Interpolate walks from cell to cell by
 * the signs of the weights CellWeights returns, then mixes the coefficients of the final cell's
 * corners. SetInnerCells builds those cells and their links from bare probe quadruples, so
 * mVertices must be filled before it runs. Both byte functions run the member streaming that
 * Describe installs, which makes the registered members the file layout.
 */
#include "GameEngine/render/LightProbeData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/NumericRoutines.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <utility>

namespace {

// Reports success even when an argument is null or the copy throws, so a missing name does not
// fail the operation that asked for it.
int32_t AssignProbeName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* name = static_cast<const String*>(userData);
    if (object && name) {
        try {
            static_cast<LightProbeData*>(object)->mName = *name;
        } catch (...) {
            // The name is only for messages; the probes load without it.
        }
    }
    return eMetaOp_Succeed;
}

} // namespace

// Returns an empty vector on each failure it detects, so a caller learns that writing failed but
// not at which step.
std::vector<uint8_t> LightProbeData::WriteBytes() {
    std::vector<uint8_t> bytes;
    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol(mName.empty() ? String("probes.probe") : mName)), nullptr))
        return bytes;
    const int32_t written =
        MetaPerformOperation(this, TypeDescriptionOf<LightProbeData>(), nullptr, MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    // The stored stream comes out of the close, so the close runs first and the result of the
    // member streaming is checked after it. The size limit is there because the read below passes
    // the size as 32 bits.
    writer.CloseToStream(&stored);
    if (written != eMetaOp_Succeed || !stored || stored->GetSize() == 0 || stored->GetSize() > UINT32_MAX) return bytes;
    try {
        bytes.resize(size_t(stored->GetSize()));
    } catch (const std::bad_alloc&) {
        return {};
    }
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    // A short read clears the buffer: the caller gets the whole file or nothing, not a truncated
    // one.
    if (!stored->Read(op) || op.mTransferred != bytes.size()) bytes.clear();
    return bytes;
}

// Copies the bytes into a memory stream and runs on it the same operation WriteBytes uses. With
// size 0 the data pointer is not touched and may be null.
bool LightProbeData::ReadBytes(const uint8_t* data, size_t size, const char* name) {
    Ptr<DataStream> source = CreateMemoryStream(Symbol(name ? name : "probes.probe"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!source) return false;
    if (size > 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mSize = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
        op.mOffset = 0;
        if (!source->Write(op)) return false;
    }
    MetaStream stream;
    if (!stream.Open(source, eMetaStream_Read, nullptr)) return false;
    // Read into a fresh set: a damaged file leaves this one whole.
    LightProbeData read;
    MetaClassDescription* type = TypeDescriptionOf<LightProbeData>();
    const bool ok = MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed;
    stream.Close();
    if (!ok) return false;
    // The old contents leave with the local set when it is destroyed. A member added to the type
    // needs a swap here as well as an entry in Describe, or it is read and then dropped.
    std::swap(mName, read.mName);
    std::swap(mTetrahedra, read.mTetrahedra);
    std::swap(mVertices, read.mVertices);
    std::swap(mHullRays, read.mHullRays);
    std::swap(mProbeSH, read.mProbeSH);
    return true;
}

// The order of the Member calls is the order in the file: moving, adding or removing one changes
// what existing files are read as.
void MetaTypeSetUp<LightProbeData>::Describe(MetaTypeBuilder<LightProbeData>& b) {
    b.Extension("probe");
    b.Member("mName", &LightProbeData::mName);
    b.Member("mTetrahedra", &LightProbeData::mTetrahedra);
    b.Member("mVertices", &LightProbeData::mVertices);
    b.Member("mHullRays", &LightProbeData::mHullRays);
    b.Member("mProbeSH", &LightProbeData::mProbeSH);
    // The file is the five members in order: the default member streaming, installed as the type's own.
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
    b.Operation(MetaOperation_AssignName, &AssignProbeName);
}

void MetaTypeSetUp<LightProbeData::Tetrahedra>::Describe(MetaTypeBuilder<LightProbeData::Tetrahedra>& b) {
    b.Member("mPointIndex", &LightProbeData::Tetrahedra::mPointIndex);
    // Entry i is the cell across the face opposite corner i, or negative where there is none; the
    // walk in Interpolate relies on this pairing with the weights.
    b.Member("mNeighbourIndex", &LightProbeData::Tetrahedra::mNeighbourIndex);
    b.Member("mMatrix", &LightProbeData::Tetrahedra::mMatrix);
}

void MetaTypeSetUp<LightProbeData::ProbeSH>::Describe(MetaTypeBuilder<LightProbeData::ProbeSH>& b) {
    // Nine coefficients per channel. A probe has the same index here as in mVertices.
    b.Member("mRed", &LightProbeData::ProbeSH::mRed);
    b.Member("mGreen", &LightProbeData::ProbeSH::mGreen);
    b.Member("mBlue", &LightProbeData::ProbeSH::mBlue);
}

namespace {

bool IsFinite(float v) { return std::isfinite(v); }

// Barycentric weights of q in cell `c`; false when the cell names probes that do not exist.
bool CellWeights(const LightProbeData& set, const LightProbeData::Tetrahedra& cell, const Vector3& q, float w[4]) {
    const int32_t vertexCount = set.mVertices.GetSize();
    for (int32_t i = 0; i < 3; ++i)
        if (cell.mPointIndex[i] < 0 || cell.mPointIndex[i] >= vertexCount) return false;
    // A negative fourth index is no error: it marks an outer cell. -2 selects the quadratic below,
    // other negative values the cubic.
    const int32_t k = cell.mPointIndex[3];
    if (k >= vertexCount) return false;
    const Matrix4& m = cell.mMatrix;
    if (k >= 0) {
        const Vector3 d = q - set.mVertices[k];
        // The matrix takes the offset from the fourth corner to the first three weights; the
        // fourth is what remains up to 1. With corners at (1,0,0), (0,1,0), (0,0,1) and the origin
        // the matrix is the identity, and q = (0.2, 0.3, 0.1) gives 0.2, 0.3, 0.1 and 0.4.
        for (int32_t j = 0; j < 3; ++j) w[j] = d.x * m[0][j] + d.y * m[1][j] + d.z * m[2][j];
        w[3] = 1.0f - w[0] - w[1] - w[2];
    } else {
        // An outer cell: the hull triangle pushed out along the probes' rays until it holds q.
        if (set.mHullRays.GetSize() < vertexCount) return false;
        const Vector3& p0 = set.mVertices[cell.mPointIndex[0]];
        const Vector3& p1 = set.mVertices[cell.mPointIndex[1]];
        const Vector3& p2 = set.mVertices[cell.mPointIndex[2]];
        const Vector3 normal = Cross(p0 - p1, p1 - p2);
        // Behind the hull triangle q belongs further in. The made-up -1 makes corner 3 the
        // smallest, so the walk crosses the triangle itself. The order of the three corners
        // decides which side counts as behind.
        if (Dot(q - p0, normal) < 0.0f) {
            w[0] = w[1] = w[2] = 0.0f;
            w[3] = -1.0f;
        } else {
            float abc[3];
            // Unlike in an inner cell, the matrix is applied to q itself and includes the
            // translation row; the results are coefficients of a polynomial in t, the distance to
            // push along the rays.
            for (int32_t j = 0; j < 3; ++j) abc[j] = q.x * m[0][j] + q.y * m[1][j] + q.z * m[2][j] + m[3][j];
            constexpr float kFar = std::numeric_limits<float>::max();
            float t;
            if (k == -2) {
                float r1 = 0.0f, r2 = 0.0f;
                SolveQuadratic(abc[0], abc[1], abc[2], r1, r2);
                // Takes the smallest root that is not negative: -1 and 2 give 2. With none, t
                // stays at the largest float.
                t = r1 >= 0.0f ? r1 : kFar;
                if (r2 >= 0.0f) t = std::min(t, r2);
            } else {
                float r1 = 0.0f, r2 = 0.0f, r3 = 0.0f;
                const int32_t count = SolveCubic(abc[2], abc[1], abc[0], 1.0f, r1, r2, r3);
                t = r1 >= 0.0f ? r1 : kFar;
                // The second and third roots count only when the solver reports them; they start
                // at 0, which would otherwise pass for the smallest root.
                if (count > 1 && r2 >= 0.0f && r2 <= t) t = r2;
                if (count == 3 && r3 >= 0.0f) t = std::min(t, r3);
            }
            const Vector3 m0 = p0 + set.mHullRays[cell.mPointIndex[0]] * t;
            const Vector3 m1 = p1 + set.mHullRays[cell.mPointIndex[1]] * t;
            const Vector3 m2 = p2 + set.mHullRays[cell.mPointIndex[2]] * t;
            const Vector3 e1 = m1 - m0, e2 = m2 - m0, v = q - m0;
            const float e11 = e1.LengthSquared(), e22 = e2.LengthSquared(), e12 = Dot(e1, e2);
            const float den = e22 * e11 - e12 * e12;
            // Weights of q within the pushed-out triangle, solved from dot products of its edges.
            // The fourth stays 0, as an outer cell has no fourth probe to blend.
            w[2] = (Dot(v, e2) * e11 - Dot(v, e1) * e12) / den;
            w[1] = (Dot(v, e1) * e22 - Dot(v, e2) * e12) / den;
            w[0] = 1.0f - w[1] - w[2];
            w[3] = 0.0f;
        }
    }
    // A flat cell or a root far out gives no number: such a weight counts as nothing.
    for (int32_t i = 0; i < 4; ++i)
        if (!IsFinite(w[i])) w[i] = 0.0f;
    return true;
}

// Equal weights resolve to the later corner because the comparisons are strict: 0.5, -0.2, 0.9,
// -0.2 gives 3.
int32_t SmallestCorner(const float w[4]) {
    if (w[0] < w[1] && w[0] < w[2] && w[0] < w[3]) return 0;
    if (w[1] < w[2] && w[1] < w[3]) return 1;
    if (w[2] < w[3]) return 2;
    return 3;
}

} // namespace

// On entry mCellIndex is where the walk starts, on return where it ended, so passing the same
// sample again for a slowly moving object keeps the walk short. Without cells it becomes -1 and
// the coefficients are zero.
void LightProbeData::Interpolate(const Vector3& position, LightProbeSample& sample) const {
    std::memset(sample.mCoefficients, 0, sizeof(sample.mCoefficients));
    std::memset(sample.mWeights, 0, sizeof(sample.mWeights));
    const int32_t n = mTetrahedra.GetSize();
    if (n == 0) {
        sample.mCellIndex = -1;
        return;
    }
    int32_t c = sample.mCellIndex >= 0 && sample.mCellIndex < n ? sample.mCellIndex : 0;
    int32_t previous = c;
    float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool valid = false;
    // The step limit ends a walk that would otherwise circle through a ring of cells for ever.
    for (int32_t steps = 0; steps < n;) {
        valid = CellWeights(*this, mTetrahedra[c], position, w);
        if (!valid) break;
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f) break;
        const int32_t next = mTetrahedra[c].mNeighbourIndex[SmallestCorner(w)];
        // No stepping back and forth, and no stepping off the set's cells.
        if (next == previous || next < 0 || next >= n) break;
        previous = c;
        c = next;
        ++steps;
    }

    if (valid) {
        // Channel by channel over the nine coefficients, as the probes store them: contiguous loops the
        // compiler vectorises; the sample's interleaved layout is written once at the end.
        float red[9] = {}, green[9] = {}, blue[9] = {};
        const Tetrahedra& cell = mTetrahedra[c];
        const int32_t corners = cell.mPointIndex[3] >= 0 ? 4 : 3;
        for (int32_t i = 0; i < corners; ++i) {
            const int32_t probe = cell.mPointIndex[i];
            // CellWeights checks indices against mVertices only, so a shorter mProbeSH has to be
            // caught here; that corner then adds nothing.
            if (probe < 0 || probe >= mProbeSH.GetSize()) continue;
            // A walk stopped at the edge of the set can leave negative weights. They count as 0
            // and the others are not rescaled: 0.6, 0.5, 0.1 and -0.2 blend as 0.6, 0.5, 0.1 and
            // 0.
            const float weight = std::max(w[i], 0.0f);
            const ProbeSH& sh = mProbeSH[probe];
            for (int32_t k = 0; k < 9; ++k) red[k] += weight * sh.mRed[k];
            for (int32_t k = 0; k < 9; ++k) green[k] += weight * sh.mGreen[k];
            for (int32_t k = 0; k < 9; ++k) blue[k] += weight * sh.mBlue[k];
        }
        // Probe colours read from a file may themselves be anything: x - x is 0 only for a finite x.
        for (int32_t k = 0; k < 9; ++k) {
            sample.mCoefficients[k][0] = red[k] - red[k] == 0.0f ? red[k] : 0.0f;
            sample.mCoefficients[k][1] = green[k] - green[k] == 0.0f ? green[k] : 0.0f;
            sample.mCoefficients[k][2] = blue[k] - blue[k] == 0.0f ? blue[k] : 0.0f;
        }
        // Stores the weights before clamping, so a negative one shows that the position lay
        // outside the cell.
        for (int32_t i = 0; i < 4; ++i) sample.mWeights[i] = w[i];
    }
    sample.mCellIndex = c;
}

// Replaces mTetrahedra only once every cell is built and linked; a refused list leaves the old
// cells in place. The error text is optional and written only on failure. Faces without a partner
// keep neighbour -1, where the walk stops.
bool LightProbeData::SetInnerCells(const std::vector<std::array<int32_t, 4>>& cells, std::string* error) {
    auto fail = [&](size_t index, const char* why) {
        if (error) *error = "cell " + std::to_string(index) + ": " + why;
        return false;
    };
    const int32_t vertexCount = mVertices.GetSize();
    if (cells.size() > size_t(std::numeric_limits<int32_t>::max())) return fail(0, "too many cells");
    std::vector<Tetrahedra> built(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::array<int32_t, 4>& points = cells[i];
        for (int32_t p : points)
            if (p < 0 || p >= vertexCount) return fail(i, "names a probe that does not exist");
        const Vector3& p3 = mVertices[points[3]];
        const Vector3 e0 = mVertices[points[0]] - p3, e1 = mVertices[points[1]] - p3, e2 = mVertices[points[2]] - p3;
        // Six times the signed volume. Either sign is accepted, since dividing by it below gives
        // the right inverse for both corner orders.
        const double det = double(Dot(e0, Cross(e1, e2)));
        const double scale = std::max({double(e0.LengthSquared()), double(e1.LengthSquared()), double(e2.LengthSquared())});
        // Flat (or repeated-probe) cells have no weights to give.
        if (!(std::fabs(det) > 1e-6 * scale * std::sqrt(scale))) return fail(i, "its probes lie on a plane");
        // The inverse of the rows e0, e1, e2: a row vector times it gives the weights.
        const Vector3 c0 = Cross(e1, e2), c1 = Cross(e2, e0), c2 = Cross(e0, e1);
        Tetrahedra& cell = built[i];
        cell.mMatrix.SetIdentity();
        const Vector3 columns[3] = {c0, c1, c2};
        for (int32_t j = 0; j < 3; ++j) {
            cell.mMatrix[0][j] = float(columns[j].x / det);
            cell.mMatrix[1][j] = float(columns[j].y / det);
            cell.mMatrix[2][j] = float(columns[j].z / det);
        }
        for (int32_t j = 0; j < 4; ++j) {
            cell.mPointIndex[j] = points[size_t(j)];
            cell.mNeighbourIndex[j] = -1;
        }
    }
    // Each face, as its sorted probe triple, meets at most one other cell.
    std::map<std::array<int32_t, 3>, std::pair<int32_t, int32_t>> faces;
    for (size_t i = 0; i < built.size(); ++i)
        for (int32_t corner = 0; corner < 4; ++corner) {
            std::array<int32_t, 3> face;
            for (int32_t j = 0, f = 0; j < 4; ++j)
                if (j != corner) face[size_t(f++)] = built[i].mPointIndex[j];
            // Two cells may list the shared probes in different orders; sorting gives both the
            // same key.
            std::sort(face.begin(), face.end());
            auto [it, added] = faces.emplace(face, std::make_pair(int32_t(i), corner));
            if (added) continue;
            const auto [other, otherCorner] = it->second;
            if (other < 0) return fail(i, "shares a face with two other cells");
            // Links both sides. Cells {0,1,2,3} and {1,2,3,4} share face {1,2,3}, opposite corner
            // 0 of the first and corner 3 of the second, so those two entries point at each other.
            built[i].mNeighbourIndex[corner] = other;
            built[size_t(other)].mNeighbourIndex[otherCorner] = int32_t(i);
            // Marks the face as used up, so a third cell with it finds -1 and is refused.
            it->second = {-1, -1};
        }
    DCArray<Tetrahedra> result;
    if (!result.Reserve(int32_t(built.size()))) return fail(0, "out of memory");
    for (const Tetrahedra& cell : built)
        if (!result.Push(cell)) return fail(0, "out of memory");
    mTetrahedra = std::move(result);
    return true;
}
