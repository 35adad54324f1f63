// The contents of a data download: which data file each one comes from, the code its
// records carry on the air, the width of a record and the pauses after a record.
#pragma once
