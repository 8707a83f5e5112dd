the old contents of the output file
