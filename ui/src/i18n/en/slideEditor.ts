// English texts of the "slideEditor" area (keys without the area prefix).
export default {
  text: 'Text',
  headline: 'Headline',
  subtitle: 'Subtitle',
  images: 'Images',
  imageSet: 'Image set',
  noImage: 'No image',
  replace: 'Replace',
  advanced: 'Advanced',
} satisfies Record<string, string>;
