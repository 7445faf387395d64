// Parameter file seeds: the bundled examples' files and one file of every
// key, with comments, blanks and the forms of values the reader takes.
#include <filesystem>

#include "forms.h"
#include "support/test_support.h"

namespace qfuzz {

// Expects an examples folder under QUOR_SOURCE_DIR, since directory_iterator throws when it can
// not open the folder.
void parameter_seeds(const Seeds& seeds) {
  const std::filesystem::path examples = std::filesystem::path(QUOR_SOURCE_DIR) / "examples";
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    // Other files of the folder are passed over; a chosen one keeps its file name as the seed's
    // name.
    if (entry.path().extension() == ".param") {
      seeds.add(entry.path().filename().string(), qtest::read_text(entry.path().string()));
    }
  }
  // The separators vary on purpose: spaces, tabs or nothing around the equals sign, a value with a
  // space inside, a number with letters after it, and a last line that ends in CR LF.
  seeds.add("every-key",
            "# every key\n"
            "in_dir = /data/my run\nin_prefix=case_\nin_suffix=.ucd\nout_dir=out\nout_prefix=case.\nout_suffix=.kvsml\n"
            "format=step%+08.3x\nstart_step=1\nend_step=12abc\nlayer_number=3\nave_element=5000\noutput_number=4\n"
            "output_type=257\ncomponent=-1\nnodesearch=1\nheadfoot=0\navsucd=1\nmpi_volume_div=2\nmpi_step_div=2\n"
            "mpi_div=1\nmulti_element_type=1\ntemp_delete=0\nblocksize=4096\n\tucd_inp\t=\tall.inp\r\n");
  // By printf rules this format turns step 7 into %7%; the last step is the largest 32-bit signed
  // integer.
  seeds.add("field", "field_file=run.fld\ngeom_file=grid.geom\nn_layer=2\nformat=%%%d%%\nstart_step=0\nend_step=2147483647\n");
  seeds.add("vtk", "vtk_in_prefix=channel\nvtk_in_suffix=vtu\nvtk_file=block.pvd\nelement_average=100\n");
  seeds.add("stl-plot3d", "stl_ascii_file=s.stl\nstl_bin_file=b.stl\nplot3d_config_file=/abs/run.cfg\nfile_type=1\n");
}

}  // namespace qfuzz
