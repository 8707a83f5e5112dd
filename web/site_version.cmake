# Writes OUTPUT, the site's version as a classic script both the page and its
# service worker load: the project's version and the first digits of a hash
# of every file of the site (FILES, a ;-list), so that any change to the
# site, the module's included, makes a new version the page can offer.
set(hashes "")
foreach(file ${FILES})
  file(SHA256 ${file} hash)
  string(APPEND hashes ${hash})
endforeach()
string(SHA256 site_hash "${hashes}")
string(SUBSTRING ${site_hash} 0 12 site_hash)
file(WRITE ${OUTPUT}.new "// The site's version, written by the build.\nself.kavroSiteVersion = '${VERSION}+${site_hash}';\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
