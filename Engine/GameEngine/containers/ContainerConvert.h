#pragma once

// Installs the containers' part of meta's default conversion (element by element, keys and values converted
// where their types differ). The description of ContainerInterface does so, so it is in place before any
// container's description exists; a second call changes nothing.
void InstallContainerConvert();
