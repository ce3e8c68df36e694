// Reads arbitrary bytes as a COLLADA document: they are written to a scratch ".dae" file that the
// importer reads (the registry picks the reader by the extension). With KRZ_FUZZ_WRITE_SEEDS set
// to a folder, writes seeds there (documents with meshes and their layers, materials and textures,
// a skin over a morph, clips and animation channels, cameras, lights and node profiles) and exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <libxml/xmlerror.h>
#include <unistd.h>

using namespace krzsdk;

namespace {

// Joins finished XML fragments into one COLLADA 1.4.1 document. The libraries go in before the
// visual scene and the nodes inside it, and the closing scene element points at that visual scene
// by its id "vs". Nothing is escaped or checked here, so a caller passes well-formed fragments
// that don't use the id "vs" again.
std::string Document(const std::string& libraries, const std::string& nodes)
{
    // The document's unit is 0.01 metre, while the visual scene carries an asset of its own with a
    // unit of 1 metre. A reader that honours the nested asset therefore has a factor of 100 to
    // apply between the two.
    return "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
           "<asset><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis><title>Seed</title></asset>" +
           libraries + "<library_visual_scenes><visual_scene id=\"vs\"><asset><unit meter=\"1\"/></asset>" + nodes +
           "<extra><technique profile=\"QUILLAN\"><layer name=\"L\">n</layer></technique><technique profile=\"QOX3D\">"
           "<frame_rate>24</frame_rate></technique></extra></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
}

// Mesh "g" describes the same four points as triangles, a polylist and lines. The triangles
// interleave three offsets, so their index list reads as (0,0,0), (1,0,1), (2,0,1): point, normal,
// UV. The UV source holds two pairs, which makes 1 its last valid index. Mesh "t" has four points
// as well, one unit higher in Z, because the morph in kControllers uses it as the target for "g"
// and the point counts have to agree.
const char* kGeometry =
    "<library_geometries><geometry id=\"g\" name=\"G\"><mesh><source id=\"p\"><float_array count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0"
    "</float_array><technique_common><accessor count=\"4\" stride=\"3\"/></technique_common></source><source id=\"nn\">"
    "<float_array count=\"3\">0 0 1</float_array><technique_common><accessor count=\"1\" stride=\"3\"/></technique_common>"
    "</source><source id=\"uv\"><float_array count=\"4\">0 0 1 1</float_array><technique_common><accessor count=\"2\" "
    "stride=\"2\" offset=\"0\"/></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/>"
    "</vertices><triangles count=\"1\" material=\"s\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input "
    "semantic=\"NORMAL\" source=\"#nn\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"1\"/>"
    "<p>0 0 0 1 0 1 2 0 1</p></triangles><polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><vcount>4</vcount>"
    "<p>0 1 2 3</p></polylist><lines count=\"2\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 1 2</p></lines></mesh>"
    "</geometry><geometry id=\"t\"><mesh><source id=\"tp\"><float_array count=\"12\">0 0 1 1 0 1 1 1 1 0 1 1</float_array>"
    "<technique_common><accessor count=\"4\" stride=\"3\"/></technique_common></source><vertices id=\"tv\"><input "
    "semantic=\"POSITION\" source=\"#tp\"/></vertices><polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#tv\"/>"
    "<p>0 1 2 3</p></polygons></mesh></geometry></library_geometries>";

// The diffuse texture is reached through a chain of names: "samp" is a sampler whose source is
// "surf", that surface is initialised from "img", and the image holds the file URL. Renaming one
// link cuts the texture off from its file. The URL has a drive written with a bar and an escaped
// space, so the path needs decoding too.
const char* kMaterials =
    "<library_images><image id=\"img\"><init_from>file:///C|/maps/a%20b.png</init_from></image></library_images>"
    "<library_effects><effect id=\"fx\"><profile_COMMON><newparam sid=\"surf\"><surface type=\"2D\"><init_from>img"
    "</init_from></surface></newparam><newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
    "<technique sid=\"c\"><blinn><diffuse><texture texture=\"samp\" texcoord=\"uv\"><extra><technique profile=\"QUILLAN\">"
    "<wrapU>FALSE</wrapU><blend_mode>ADD</blend_mode></technique></extra></texture></diffuse><transparent opaque=\"RGB_ZERO\">"
    "<color>0.5 0.5 0.5 1</color></transparent><transparency><float>0.8</float></transparency></blinn></technique>"
    "</profile_COMMON></effect></library_effects><library_materials><material id=\"m\"><instance_effect url=\"#fx\"/>"
    "</material></library_materials>";

// The skin's source is the morph and the morph's source is mesh "g", so the reader has to follow
// two controllers to reach the geometry. The influence counts 2 1 1 0 add up to four joint and
// weight pairs: point 0 gets b0 at 0.25 and b1 at 0.75, point 1 gets b0 at 0.75, point 2 gets b1
// at 0.25, and point 3 gets none. The joint names match the sids in kNodes.
const char* kControllers =
    "<library_controllers><controller id=\"morph\"><morph source=\"#g\"><source id=\"mt\"><IDREF_array>t</IDREF_array>"
    "</source><source id=\"mw\"><float_array>0.5</float_array></source><targets><input semantic=\"MORPH_TARGET\" "
    "source=\"#mt\"/><input semantic=\"MORPH_WEIGHT\" source=\"#mw\"/></targets></morph></controller><controller id=\"skin\">"
    "<skin source=\"#morph\"><bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix><source id=\"sj\">"
    "<Name_array>b0 b1</Name_array><technique_common><accessor count=\"2\"/></technique_common></source><source id=\"sw\">"
    "<float_array>0.25 0.75</float_array><technique_common><accessor count=\"2\"/></technique_common></source><source "
    "id=\"sm\"><float_array>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 -1 0 1 0 0 0 0 1 0 0 0 0 1</float_array><technique_common>"
    "<accessor count=\"2\" stride=\"16\"/></technique_common></source><joints><input semantic=\"JOINT\" source=\"#sj\"/>"
    "<input semantic=\"INV_BIND_MATRIX\" source=\"#sm\"/></joints><vertex_weights count=\"4\"><input semantic=\"JOINT\" "
    "source=\"#sj\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#sw\" offset=\"1\"/><vcount>2 1 1 0</vcount>"
    "<v>0 0 1 1 0 1 1 0</v></vertex_weights></skin></controller></library_controllers>";

// Animation "a" turns one angle from 0 to 90 over a second, with a Bezier key followed by a linear
// one and a single source serving as both tangents. Its target is the element with sid "rotateZ"
// in node "n", so those names must stay in step with kNodes. Animation "b" has whole matrices as
// key values, 16 numbers a key, under its own unit. The clip lists "a" alone.
const char* kAnimations =
    "<library_animations><animation id=\"a\"><source id=\"ai\"><float_array>0 1</float_array><technique_common><accessor "
    "count=\"2\"/></technique_common></source><source id=\"ao\"><float_array>0 90</float_array><technique_common><accessor "
    "count=\"2\"/></technique_common></source><source id=\"ap\"><Name_array>BEZIER LINEAR</Name_array><technique_common>"
    "<accessor count=\"2\"/></technique_common></source><source id=\"at\"><float_array>0 0 0.5 45</float_array>"
    "<technique_common><accessor count=\"2\" stride=\"2\"/></technique_common></source><sampler id=\"as\"><input "
    "semantic=\"INPUT\" source=\"#ai\"/><input semantic=\"OUTPUT\" source=\"#ao\"/><input semantic=\"INTERPOLATION\" "
    "source=\"#ap\"/><input semantic=\"IN_TANGENT\" source=\"#at\"/><input semantic=\"OUT_TANGENT\" source=\"#at\"/>"
    "</sampler><channel source=\"#as\" target=\"n/rotateZ.ANGLE\"/></animation><animation id=\"b\"><asset><unit "
    "meter=\"1\"/></asset><source id=\"bi\"><float_array>0 1</float_array><technique_common><accessor count=\"2\"/>"
    "</technique_common></source><source id=\"bo\"><float_array>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 2 0 1 0 0 0 0 1 0 "
    "0 0 0 1</float_array><technique_common><accessor count=\"2\" stride=\"16\"/></technique_common></source><sampler "
    "id=\"bs\"><input semantic=\"INPUT\" source=\"#bi\"/><input semantic=\"OUTPUT\" source=\"#bo\"/></sampler><channel "
    "source=\"#bs\" target=\"b1/matrix\"/></animation></library_animations><library_animation_clips><animation_clip "
    "id=\"clip\"><instance_animation url=\"#a\"/></animation_clip></library_animation_clips>";

// The camera gives a vertical field of view and an aspect ratio but no horizontal one, and a near
// plane without a far one, so the reader has to derive or default the rest. Node "part" lives in
// the node library and enters the scene through the instance in kNodes.
const char* kOptics =
    "<library_lights><light id=\"spot\"><technique_common><spot><color>1 1 1</color><falloff_angle>30</falloff_angle>"
    "</spot></technique_common><technique profile=\"QUILLAN\"><intensity>1.2</intensity></technique></light><light id=\"amb\">"
    "<technique_common><ambient><color>0.2 0.2 0.2</color></ambient></technique_common></light></library_lights>"
    "<library_cameras><camera id=\"cam\"><optics><technique_common><perspective><yfov>45</yfov><aspect_ratio>1.5"
    "</aspect_ratio><znear>1</znear></perspective></technique_common><technique profile=\"X\"><vertical_aperture>1"
    "</vertical_aperture></technique></optics></camera></library_cameras><library_nodes><node id=\"part\"><node id=\"sub\"/>"
    "</node></library_nodes>";

// These nodes refer to ids from the geometry, material, controller and optics libraries. With some
// of those left out, as in the seed that has just animations and optics, the references to "g",
// "m" and "skin" have no element to find, which exercises the unresolved path.
const char* kNodes =
    "<node id=\"n\" name=\"N\" layer=\"L\"><translate sid=\"translate\">1 2 3</translate><rotate sid=\"rotateZ\">0 0 1 10"
    "</rotate><scale sid=\"scale\">1 2 1</scale><instance_geometry url=\"#g\"><bind_material><technique_common>"
    "<instance_material symbol=\"s\" target=\"#m\"/></technique_common></bind_material></instance_geometry>"
    "<instance_light url=\"#spot\"/><instance_node url=\"#part\"/><extra><technique profile=\"FCOLLADA\"><visibility>1"
    "</visibility></technique><technique profile=\"KRZ\"><target>#b0</target></technique></extra></node>"
    "<node id=\"b0\" sid=\"b0\" type=\"JOINT\"><matrix>1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1</matrix><node id=\"b1\" sid=\"b1\" "
    "type=\"JOINT\"><lookat>1 0 0 0 0 0 0 1 0</lookat><instance_camera url=\"#cam\"/></node></node>"
    "<node id=\"skinned\"><instance_controller url=\"#skin\"/><instance_light url=\"#amb\"/></node>";

// Strips and fans with a join of repeated corners, and nodes instancing a node of the scene (and
// themselves).
const char* kStrips =
    "<library_geometries><geometry id=\"sg\"><mesh><source id=\"sp\"><float_array count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0"
    "</float_array><technique_common><accessor count=\"4\" stride=\"3\"/></technique_common></source><vertices "
    "id=\"sv\"><input semantic=\"POSITION\" source=\"#sp\"/></vertices><tristrips count=\"2\"><input semantic=\"VERTEX\" "
    "source=\"#sv\" offset=\"0\"/><p>0 1 3 2</p><p>0 1 1 2 2 3</p></tristrips><trifans count=\"1\"><input "
    "semantic=\"VERTEX\" source=\"#sv\" offset=\"0\"/><p>0 1 2 3</p></trifans></mesh></geometry></library_geometries>";

// Node "second" reaches "inner" twice, once inside "first" and once directly, so one source node
// needs more than one copy. Node "self" instances itself: a reader that expands instances without
// tracking the ones already open would recurse without end.
const char* kInstancedNodes =
    "<node id=\"first\"><instance_geometry url=\"#sg\"/><node id=\"inner\"/></node><node id=\"second\">"
    "<instance_node url=\"#first\"/><instance_node url=\"#inner\"/></node><node id=\"self\"><instance_node "
    "url=\"#self\"/></node>";

bool WriteSeeds(const char* folder)
{
    const std::string all = std::string(kGeometry) + kMaterials + kControllers + kAnimations + kOptics;
    // The first seed has everything but the strips, and the others are narrower. The third defines
    // joint "b0" but not "b1", so the skin's second joint name matches no node.
    const std::string seeds[] = {
        Document(all, kNodes),
        Document(std::string(kGeometry) + kMaterials, "<node id=\"n\"><instance_geometry url=\"#g\"/></node>"),
        Document(std::string(kGeometry) + kControllers, "<node id=\"b0\" sid=\"b0\"/><node id=\"s\"><instance_controller url=\"#skin\"/></node>"),
        Document(std::string(kAnimations) + kOptics, kNodes),
        Document(kStrips, kInstancedNodes),
    };
    bool ok = true;
    int index = 0;
    for (const std::string& seed : seeds) {
        // The write stands to the left of the && so that it still runs after an earlier one has
        // failed. The other way round, the first failure would skip the remaining seeds. The files
        // are numbered from collada-0 to collada-4, so reordering the array renames them.
        ok = krzfuzz::WriteSeed(folder, "collada-" + std::to_string(index++), seed.data(), seed.size()) && ok;
    }
    return ok;
}

// The process id keeps fuzzer processes running side by side from overwriting each other's
// document. Within one process the path stays the same for each input.
std::string ScratchPath()
{
    return "/tmp/krz-collada-fuzz-" + std::to_string(static_cast<long>(getpid())) + ".dae";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Seed writing ends the process here, before libFuzzer runs an input. The exit status is 1 if
    // at least one seed could not be written.
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    krzfuzz::Session::Prepared(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = ScratchPath();
    // Mode "wb" empties a file left under this name, so a short input can't be followed by the
    // tail of a longer one.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    // An empty input passes this test, since 0 bytes written equals a size of 0, and the importer
    // then gets an empty file.
    const bool written = std::fwrite(data, 1, size, file) == size;
    // Closing comes before the result is checked, so a short write doesn't leak the handle. It
    // also flushes the buffered bytes, which the importer needs because it opens the file by path.
    std::fclose(file);
    if (!written) return 0;
    // One manager and its settings serve the whole run.
    krzfuzz::Session& session = krzfuzz::Session::Get(true);
    KrzImporter* importer = KrzImporter::Create(session.Manager(), "importer");
    KrzScene* scene = session.Scene();
    // The importer and the scene are tested before use, and Import runs only after Setup has
    // accepted the file. The result of Import is ignored, because a rejected document is an
    // ordinary outcome for arbitrary bytes.
    if (importer && scene && importer->Setup(path.c_str(), -1, session.Settings())) importer->Import(scene);
    if (importer) importer->Destroy();
    // Runs for failed imports too, and after the importer is destroyed, so the shared session is
    // closed off for this input once nothing here is still reading into its scene.
    session.EndInput();
    // The parser keeps a copy of the last error it met until the next one replaces it: an input
    // that ends on a longer error than the one before allocated more than it freed, and libFuzzer
    // ran it again to look for a leak.
    xmlResetLastError();
    std::remove(path.c_str());
    return 0;
}
